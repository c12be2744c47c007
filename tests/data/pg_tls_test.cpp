// The database server over TLS with the office's own CA, as README tells IT
// to set it up (sslmode=verify-full): a private server whose certificate a
// private CA made, and clients that lack the CA, trust another one, or give
// a wrong password or none. Each is told its own cause.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "data/data_files.h"
#include "runtime/keyed/keyed_file.h"
#include "runtime/postgres/pg_store.h"
#include "runtime/screen/runtime.h"
#include "support/pg_cluster.h"
#include "support/temp_dir.h"

namespace vek {
namespace {

// A port on 127.0.0.1 that nothing listens on now.
int freePort() {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof a;
  int port = 0;
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &size) == 0)
    port = ntohs(a.sin_port);
  ::close(s);
  return port;
}

// The office's CA, the server's certificate for "localhost" made by it, and
// another CA that made nothing of the server's, by the openssl command.
bool makeCertificates(const std::string& dir) {
  const std::string quiet = " >/dev/null 2>&1";
  const std::string key = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
  std::string commands =
      "cd '" + dir + "' && openssl req -x509 " + key + " -keyout ca.key -out ca.crt -days 2 -subj '/CN=Office CA'" +
      quiet + " && openssl req " + key + " -keyout server.key -out server.csr -subj '/CN=localhost'" + quiet +
      " && printf 'subjectAltName=DNS:localhost\\n' > san.ext && openssl x509 -req -in server.csr -CA ca.crt "
      "-CAkey ca.key -CAcreateserial -out server.crt -days 2 -extfile san.ext" +
      quiet + " && openssl req -x509 " + key + " -keyout other.key -out other.crt -days 2 -subj '/CN=Another CA'" +
      quiet + " && chmod 755 . && chmod 600 server.key";
  // The server runs as postgres when the tests run as root.
  if (::getuid() == 0) commands += " && chown postgres server.key server.crt";
  return std::system(commands.c_str()) == 0;
}

TEST(PgTlsTest, EachCertificateAndPasswordFaultIsToldItsOwnCause) {
  VEK_NEED_PG();
  TempDir certs;
  ASSERT_TRUE(makeCertificates(certs.path())) << "openssl could not make the test's certificates";
  const int port = freePort();
  ASSERT_GT(port, 0);
  std::unique_ptr<PgCluster> server = PgCluster::startAnother(
      {"ssl=on", "ssl_cert_file=" + certs.file("server.crt"), "ssl_key_file=" + certs.file("server.key"),
       "listen_addresses=127.0.0.1", "port=" + std::to_string(port)});
  ASSERT_TRUE(server->up()) << server->why();
  const std::string password = server->conninfo().substr(server->conninfo().find("password=") + 9);
  const std::string base = "host=localhost port=" + std::to_string(port) + " user=vek dbname=postgres sslmode=verify-full";
  const std::string opened = "Could not open PATIENT.DAT: the database server at localhost ";
  const struct {
    const char* name;
    std::string conninfo;
    int code;
    std::string text;
  } cases[] = {
      {"no root certificate", base + " sslrootcert=" + certs.file("missing/root.crt") + " password=" + password, kErrAccessDenied,
       opened + "cannot be checked: this workstation has no root certificate (" + certs.file("missing/root.crt") + ")."},
      {"the root certificate of another CA", base + " sslrootcert=" + certs.file("other.crt") + " password=" + password,
       kErrAccessDenied,
       "Could not open PATIENT.DAT: the certificate of the database server at localhost is not one that this "
       "workstation's root certificate vouches for."},
      {"a wrong password", base + " sslrootcert=" + certs.file("ca.crt") + " password=Wr0ngSekr3t", kErrAccessDenied,
       opened + "refused the password of user vek."},
      {"no password", base + " sslrootcert=" + certs.file("ca.crt") + " passfile=" + certs.file("none"),
       kErrAccessDenied, opened + "asks for the password of user vek, and none is set (~/.pgpass or PGPASSFILE)."},
      {"all well", base + " sslrootcert=" + certs.file("ca.crt") + " password=" + password, kErrNotFound,
       "PATIENT.DAT does not exist in the database at localhost."},
  };
  for (const auto& c : cases) {
    std::string conninfo = c.conninfo;
    rt().env().setStoreFactory([conninfo] { return std::make_unique<PgStore>(conninfo, currentEnv()); });
    EXPECT_EQ(PATIENT_DAT.open(), c.code) << c.name;
    EXPECT_EQ(PATIENT_DAT.errorText(), c.text) << c.name;
    EXPECT_EQ(PATIENT_DAT.errorText().find("Wr0ngSekr3t"), std::string::npos);
    PATIENT_DAT.close();
  }
  rt().env().setStoreFactory(nullptr);
}

}  // namespace
}  // namespace vek
