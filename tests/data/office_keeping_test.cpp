// Keeping an office's data, tried as its IT person would with vekdata, on
// the SQLite files and on the database server: a restore puts a backup back
// byte for byte and refuses while a desk has the files open; a copy stopped
// at any moment leaves nothing or everything, and two at once do not mix;
// files are the office's alone whatever the umask; check names a partial
// office; every refusal reaches the log.
#include <gtest/gtest.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "data/data_files.h"
#include "runtime/keyed/keyed_file.h"
#include "runtime/postgres/pg_store.h"
#include "runtime/screen/runtime.h"
#include "support/child_process.h"
#include "support/file_bytes.h"
#include "support/pg_cluster.h"
#include "support/temp_dir.h"
#include "support/vekdata_tool.h"

namespace vek {
namespace {

// Runs the real vekdata program in child processes on a demo office in a temporary directory, and
// judges it by exit codes, messages, exported text and file modes. Export output taken before a
// change, a kill or a restore is the reference that later exports are compared with. VEK_DATABASE
// in the environment, which children inherit, turns a command from the directory's files to the
// database server. That variable, the server's database and the process's data directory are
// shared between tests, so the fixtures wipe the database before making an office and unset the
// variables afterwards.
enum class Store { Sqlite, Postgres };

// Keeps the permission bits and the setuid, setgid and sticky bits, so that a mode such as 02770
// can be compared whole. A path that stat cannot reach gives 0, which fails a comparison with a
// definite mode. Symbolic links are followed.
mode_t modeOf(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Gives full paths, leaving out plain files. The sort matters because directory_iterator promises
// no order and callers pick entries by position.
std::vector<std::string> foldersIn(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.is_directory()) out.push_back(e.path().string());
  std::sort(out.begin(), out.end());
  return out;
}

// The parameter decides where the office's records live. The tests pass office_ to vekdata in both
// cases and branch on server() only where a check makes sense for files alone.
class OfficeKeepingTest : public ::testing::TestWithParam<Store> {
 protected:
  // VEK_DATABASE has to be set before demo runs, or the demo office would be made as files in the
  // server's run too. A skip here also skips the test's body.
  void SetUp() override {
    if (vekdataProgram().empty()) GTEST_SKIP() << "vekdata is not built next to the tests";
    if (server()) {
      VEK_NEED_PG();
      PgCluster::get().wipe();
      ::setenv("VEK_DATABASE", PgCluster::get().conninfo().c_str(), 1);
    }
    ::setenv("VEK_OWNER_PASSWORD", "BRUMKAT", 1);
    office_ = dir_.file("office");
    ChildRun made = runVekdata(dir_.path(), {"demo", office_});
    ASSERT_EQ(made.code, 0) << made.err;
  }
  void TearDown() override {
    ::unsetenv("VEK_DATABASE");
    ::unsetenv("VEK_OWNER_PASSWORD");
  }
  bool server() const { return GetParam() == Store::Postgres; }
  // Takes a file name or an option such as --history, since both are passed straight to export. A
  // failed export is recorded with EXPECT because ASSERT cannot be used in a function that returns
  // a value; the caller goes on with whatever was printed.
  std::string exported(const std::string& dir, const char* file) {
    ChildRun r = runVekdata(dir, {"export", file});
    EXPECT_EQ(r.code, 0) << r.err;
    return r.out;
  }
  // A desk with the office's files open, in a process of its own, until killed.
  pid_t openDesk() {
    // Copied into locals so that the lambda captures plain values and not the fixture.
    std::string office = office_;
    bool onServer = server();
    return forkUntilReady([office, onServer](const std::function<void()>& ready) {
      currentEnv().setDataDirectory(office);
      if (onServer) {
        std::string conninfo = PgCluster::get().conninfo();
        rt().env().setStoreFactory([conninfo] { return std::make_unique<PgStore>(conninfo, currentEnv()); });
      }
      // The opening comes before ready(), so the parent cannot try its restore while the desk is
      // still without the files. A desk that cannot open them leaves through _exit, which runs
      // none of the exit handlers inherited from the test program.
      if (PATIENT_DAT.open() != kErrNone || PATIENT_DAT.records() < 300) {
        std::fprintf(stderr, "the desk cannot open PATIENT.DAT: %s\n", PATIENT_DAT.errorText().c_str());
        ::_exit(3);
      }
      ready();
      // pause() returns after a signal that has a handler, so the loop keeps the process, and with
      // it the open files, until the kill.
      for (;;) ::pause();
    });
  }

  TempDir dir_;
  std::string office_;
};

// Takes a backup, changes the office, then tries the same restore twice: once with a desk open,
// which must change nothing, and once with the desk gone, which must bring back the exports taken
// before the change.
TEST_P(OfficeKeepingTest, RestorePutsABackupBackWholeAndRefusesWhileADeskIsOpen) {
  std::string backups = dir_.file("backups");
  ChildRun backup = runVekdata(office_, {"backup", backups});
  ASSERT_EQ(backup.code, 0) << backup.err;
  std::vector<std::string> taken = foldersIn(backups);
  ASSERT_EQ(taken.size(), 1u);
  const std::string folder = taken[0];
  EXPECT_EQ(runVekdata(folder, {"check"}).code, 0) << "a backup opens with vekdata alone";
  for (const char* f : {"PATIENT.DAT", "APPOINTS.DAT", "LOGO.SET", "COMM.SET", "RECALL.TXT"})
    EXPECT_TRUE(std::filesystem::exists(folder + "/" + f)) << f;
  // Exports are compared because they work on both stores; byte comparison is left to the file
  // store further down.
  std::string patients = exported(office_, "PATIENT.DAT"), days = exported(office_, "APPOINTS.DAT");
  // The demo's booked days came with their history, which travels with them.
  const std::string history = exported(office_, "--history");
  ASSERT_GT(std::count(history.begin(), history.end(), '\n'), 10) << history;

  // The office changes after the backup.
  std::ofstream(dir_.file("more.csv")) << "PAT_ID,LAST\n77,LATER\n";
  ASSERT_EQ(runVekdata(office_, {"import-patients", dir_.file("more.csv")}).code, 0);
  ASSERT_EQ(runVekdata(office_, {"set-logo", "--start", "09:00", "--incr", "10"}).code, 0);
  std::string changed = exported(office_, "PATIENT.DAT");
  // If the import had changed nothing, the later comparisons with the old and the changed export
  // could not tell a restore from no restore.
  ASSERT_NE(changed, patients);

  pid_t desk = openDesk();
  ASSERT_GT(desk, 0);
  ChildRun refused = runVekdata(office_, {"restore", folder});
  ::kill(desk, SIGKILL);
  // The desk must have ended before the second restore, which would otherwise be refused as this
  // one was.
  waitChild(desk);
  EXPECT_EQ(refused.code, 1);
  EXPECT_NE(refused.err.find("open at a desk"), std::string::npos) << refused.err;
  // With files the message must also name the process that holds them, so the desk's own pid is
  // looked for.
  if (!server()) {
    EXPECT_NE(refused.err.find("process " + std::to_string(desk)), std::string::npos) << refused.err;
  }
  EXPECT_EQ(exported(office_, "PATIENT.DAT"), changed) << "a refused restore changes nothing";

  ChildRun restored = runVekdata(office_, {"restore", folder});
  ASSERT_EQ(restored.code, 0) << restored.err;
  if (!server()) {
    for (const char* f : {"PATIENT.DAT", "APPOINTS.DAT", "LOGO.SET", "COMM.SET", "RECALL.TXT"})
      EXPECT_TRUE(readFileBytes(office_ + "/" + f) == readFileBytes(folder + "/" + f)) << f << " byte for byte";
  }
  EXPECT_EQ(exported(office_, "PATIENT.DAT"), patients);
  EXPECT_EQ(exported(office_, "APPOINTS.DAT"), days);
  EXPECT_EQ(exported(office_, "--history"), history);
  // set-logo had changed the start to 09:00 and the step to 10, so finding 08:00 and 15 shows that
  // the settings came back along with the patients.
  EXPECT_NE(exported(office_, "LOGO.SET").find(",08:00,15"), std::string::npos);
  EXPECT_EQ(runVekdata(office_, {"check"}).code, 0);
  // What it replaced was kept as a backup of its own first.
  std::vector<std::string> after = foldersIn(backups);
  // One folder is the backup taken at the start and the other was made by the successful restore.
  // A third would mean that the refused attempt had left one as well.
  ASSERT_EQ(after.size(), 2u);
  EXPECT_NE(after[1].find("before-restore"), std::string::npos) << after[1];
  ::unsetenv("VEK_DATABASE");
  // With VEK_DATABASE unset just above, export reads the folder's own files and not the server.
  // LATER is the patient imported after the backup, so finding the name proves that this folder
  // holds the office as it was just before the restore.
  EXPECT_NE(exported(after[1], "PATIENT.DAT").find("LATER"), std::string::npos);
  EXPECT_EQ(exported(folder, "--history"), history) << "the backup holds the history";
}

// Three backups with --keep 2 leave two, and the folder not-ours must survive the removal, which
// makes three folders in all. Keeping 0 is refused with exit code 1.
TEST_P(OfficeKeepingTest, KeepRemovesTheOldestBackupsOfItsOwn) {
  std::string backups = dir_.file("backups");
  std::filesystem::create_directories(backups + "/not-ours");
  for (int i = 0; i < 3; ++i) {
    ChildRun r = runVekdata(office_, {"backup", backups, "--keep", "2"});
    ASSERT_EQ(r.code, 0) << r.err;
  }
  std::vector<std::string> kept = foldersIn(backups);
  ASSERT_EQ(kept.size(), 3u) << "two backups and the folder that is not one";
  EXPECT_EQ(std::count_if(kept.begin(), kept.end(), [](const std::string& k) { return k.find("/vek-backup-") != std::string::npos; }), 2);
  EXPECT_EQ(runVekdata(office_, {"backup", backups, "--keep", "0"}).code, 1);
}

// The last argument names the two runs, so that a failure reads Sqlite or Postgres in place of an
// index.
INSTANTIATE_TEST_SUITE_P(Stores, OfficeKeepingTest, ::testing::Values(Store::Sqlite, Store::Postgres),
                         [](const auto& store) { return store.param == Store::Sqlite ? "Sqlite" : "Postgres"; });

// copy in either direction, killed at random moments: the other side holds
// nothing or the whole office, never a part; a copy then finishes the job.
class CopyKilledTest : public ::testing::Test {
 protected:
  // VEK_DATABASE stays unset here, so the office is made as files; the server is reached through
  // the argument of copy.
  void SetUp() override {
    if (vekdataProgram().empty()) GTEST_SKIP() << "vekdata is not built next to the tests";
    VEK_NEED_PG();
    PgCluster::get().wipe();
    ::setenv("VEK_OWNER_PASSWORD", "BRUMKAT", 1);
    office_ = dir_.file("office");
    ASSERT_EQ(runVekdata(dir_.path(), {"demo", office_}).code, 0);
    // Enough patients that a copy takes a while to kill it in.
    std::ofstream csv(dir_.file("many.csv"));
    csv << "PAT_ID,LAST,FIRST\n";
    // The numbers run from 5000000 to 5019999. Last names repeat after 977 rows, so row 977 is
    // NAME0 again, but its first name P977 still tells it from row 0.
    for (int i = 0; i < 20000; ++i) csv << 5000000 + i << ",NAME" << i % 977 << ",P" << i << "\n";
    // Closing writes out what the stream still buffers; without it the import could read a file
    // cut short.
    csv.close();
    ASSERT_EQ(runVekdata(office_, {"import-patients", dir_.file("many.csv")}).code, 0);
    history_ = runVekdata(office_, {"export", "--history"}).out;
    ASSERT_GT(std::count(history_.begin(), history_.end(), '\n'), 10) << "the demo's days have a history";
  }
  void TearDown() override {
    ::unsetenv("VEK_DATABASE");
    ::unsetenv("VEK_OWNER_PASSWORD");
  }
  static bool onServer(const char* file) {
    bool found = false;
    PgStore(PgCluster::get().conninfo(), currentEnv()).exists(file, &found);
    return found;
  }
  // Starts `vekdata -C dir copy DIRECTION` and kills it with `sig` after
  // `ms`; whether it had ended by itself.
  static bool copyKilled(const std::string& dir, const char* direction, int ms, int sig) {
    Child c = startChild({vekdataProgram(), "-C", dir, "copy", direction, PgCluster::get().conninfo()},
                         ChildOutput{false, "/dev/null", "/dev/null"});
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    ::kill(c.pid, sig);
    // The child is not reaped until here, so its pid still belongs to it when the signal is sent,
    // even if the copy has already ended. Death by the signal, or a nonzero exit after catching
    // it, both count as not having ended by itself.
    int status = waitChild(c.pid);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  TempDir dir_;
  std::string office_;
  std::string history_;  // the office's history as `export --history` gives it
};

TEST_F(CopyKilledTest, ToTheServerLeavesNothingOrEverything) {
  const std::string patients = runVekdata(office_, {"export", "PATIENT.DAT"}).out;
  // A fixed seed repeats the same series of delays from run to run, though where in the copy a
  // kill lands still depends on the machine.
  std::mt19937 random(1990);
  int whole = 0, none = 0;
  for (int round = 0; round < 20; ++round) {
    // Without the wipe, a whole copy from an earlier round would be counted as this round's
    // result.
    PgCluster::get().wipe();
    // Rounds 4, 9, 14 and 19 use SIGTERM, which a program may catch to tidy up. The others use
    // SIGKILL, which it cannot, so there the all-or-nothing result cannot rest on any cleanup by
    // the copy.
    int sig = round % 5 == 4 ? SIGTERM : SIGKILL;
    bool ended = copyKilled(office_, "--to", std::uniform_int_distribution<int>(0, 900)(random), sig);
    int there = 0;
    for (const char* f : {"PATIENT.DAT", "APPOINTS.DAT", "LOGO.SET"}) there += onServer(f) ? 1 : 0;
    ASSERT_TRUE(there == 0 || there == 3) << "round " << round << ": " << there << " of 3 files on the server";
    // A whole office is accepted whether or not the copy ended by itself, since the kill may fall
    // between the last write and the exit. The reverse, success reported with nothing there, is an
    // error.
    if (there == 3) {
      ++whole;
      ::setenv("VEK_DATABASE", PgCluster::get().conninfo().c_str(), 1);
      EXPECT_EQ(runVekdata(office_, {"export", "PATIENT.DAT"}).out, patients) << "round " << round;
      EXPECT_EQ(runVekdata(office_, {"export", "--history"}).out, history_) << "round " << round;
      EXPECT_EQ(runVekdata(office_, {"check"}).code, 0) << "round " << round;
      ::unsetenv("VEK_DATABASE");
    } else {
      ++none;
      EXPECT_FALSE(ended) << "a copy that said it was done left nothing";
    }
  }
  EXPECT_GT(none, 0) << "no kill came before a copy was done: the test saw nothing";
}

TEST_F(CopyKilledTest, FromTheServerLeavesNothingOrEverything) {
  // The server is filled once and then only read from; each round copies into a new directory, so
  // no round sees what another left.
  ASSERT_EQ(runVekdata(office_, {"copy", "--to", PgCluster::get().conninfo()}).code, 0);
  const std::string patients = runVekdata(office_, {"export", "PATIENT.DAT"}).out;
  std::mt19937 random(2026);
  int none = 0;
  for (int round = 0; round < 20; ++round) {
    std::string back = dir_.file("back" + std::to_string(round));
    std::filesystem::create_directories(back);
    std::filesystem::copy_file(office_ + "/vek.ini", back + "/vek.ini");
    // The remainder of round by 4 picks the signal: 0 is SIGKILL, 1 SIGTERM, 2 SIGHUP and 3
    // SIGINT, so round 6 sends SIGHUP. Over 20 rounds each is sent five times.
    int sig = round % 4 == 1 ? SIGTERM : (round % 4 == 2 ? SIGHUP : (round % 4 == 3 ? SIGINT : SIGKILL));
    bool ended = copyKilled(back, "--from", std::uniform_int_distribution<int>(0, 900)(random), sig);
    // As a desk or vekdata would see the directory next.
    ChildRun check = runVekdata(back, {"check"});
    // Counted after check has run, so the count is of what the next user of the directory would
    // find.
    int there = 0;
    for (const char* f : {"PATIENT.DAT", "APPOINTS.DAT", "LOGO.SET"})
      there += std::filesystem::exists(back + "/" + f) ? 1 : 0;
    ASSERT_TRUE(there == 0 || there == 3) << "round " << round << ": " << there << " of 3 files\n" << check.out;
    if (there == 3) {
      EXPECT_EQ(runVekdata(back, {"export", "PATIENT.DAT"}).out, patients) << "round " << round;
      EXPECT_EQ(runVekdata(back, {"export", "--history"}).out, history_) << "round " << round;
      EXPECT_EQ(check.code, 0) << check.out;
    } else {
      ++none;
      EXPECT_FALSE(ended);
      // The retry goes into the same directory, so whatever the cut copy left there must not stand
      // in its way.
      ChildRun again = runVekdata(back, {"copy", "--from", PgCluster::get().conninfo()});
      EXPECT_EQ(again.code, 0) << "a retry after a cut copy: " << again.err;
    }
  }
  EXPECT_GT(none, 0) << "no kill came before a copy was done: the test saw nothing";
}

TEST_F(CopyKilledTest, TwoCopiesAtOnceOneWinsTheOtherSaysSo) {
  for (int round = 0; round < 5; ++round) {
    PgCluster::get().wipe();
    Child a = startChild({vekdataProgram(), "-C", office_, "copy", "--to", PgCluster::get().conninfo()},
                         ChildOutput{false, "/dev/null", dir_.file("a.err")});
    Child b = startChild({vekdataProgram(), "-C", office_, "copy", "--to", PgCluster::get().conninfo()},
                         ChildOutput{false, "/dev/null", dir_.file("b.err")});
    // Both copies are started before either is waited for, so they overlap; the order of the two
    // waits does not affect the result.
    int sa = waitChild(a.pid), sb = waitChild(b.pid);
    bool aWon = WIFEXITED(sa) && WEXITSTATUS(sa) == 0, bWon = WIFEXITED(sb) && WEXITSTATUS(sb) == 0;
    // Comparing the two results for inequality rejects both bad outcomes at once: two winners and
    // two losers.
    EXPECT_NE(aWon, bWon) << "round " << round << ": one copy wins";
    std::string said = readFileBytes(dir_.file(aWon ? "b.err" : "a.err"));
    // Either text will do, because timing decides whether the loser meets a copy still under way
    // or an office already there. The server's raw duplicate key error must not be what the user
    // sees.
    EXPECT_TRUE(said.find("Another copy into the database") != std::string::npos ||
                said.find("already holds") != std::string::npos)
        << said;
    EXPECT_EQ(said.find("duplicate key"), std::string::npos) << said;
  }
}

// Files made under umask 022 are the office's alone; a group-shared
// directory gives them to its group.
TEST(OfficeFileModes, NoneCanBeReadByOtherAccounts) {
  if (vekdataProgram().empty()) GTEST_SKIP() << "vekdata is not built next to the tests";
  TempDir dir;
  // Children inherit this umask. It would let a plainly created file be 0644 and a directory 0755,
  // so the narrower modes expected below must come from vekdata itself. The old value is put back
  // at the end.
  mode_t old = ::umask(022);
  ::setenv("VEK_OWNER_PASSWORD", "BRUMKAT", 1);
  std::string office = dir.file("office");
  ASSERT_EQ(runVekdata(dir.path(), {"demo", office}).code, 0);
  ASSERT_EQ(runVekdata(office, {"print-day", "2026-12-24", "--to", office + "/day.prn"}).code, 0);
  ASSERT_EQ(runVekdata(office, {"backup", dir.file("backups")}).code, 0);
  EXPECT_EQ(modeOf(office), 0700u);
  EXPECT_EQ(modeOf(dir.file("backups")), 0700u);
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path())) {
    // modeOf follows links, so a link would be judged by the mode of its target.
    if (e.is_symlink()) continue;
    // The mask keeps the bits of group and others: 0600 gives 0 and passes, 0640 gives 0040 and
    // fails.
    EXPECT_EQ(modeOf(e.path()) & 0077, 0u) << e.path() << " is " << std::oct << modeOf(e.path());
  }
  // No warning may appear before the chmod, so that the one found after it is due to the 0644
  // file. That warning leaves the exit code at 0.
  ChildRun clean = runVekdata(office, {"check"});
  EXPECT_EQ(clean.out.find("warning"), std::string::npos) << clean.out;
  ::chmod((office + "/PATIENT.DAT").c_str(), 0644);
  ChildRun warned = runVekdata(office, {"check"});
  EXPECT_EQ(warned.code, 0);
  EXPECT_NE(warned.out.find("warning: PATIENT.DAT can be read by every account on this machine; mend it with: chmod o-rwx "),
            std::string::npos)
      << warned.out;

  // A directory of the office's group: 2770, and files 0660 of that group.
  struct group* users = ::getgrnam("users");
  // Giving a directory to a group the account may not belong to needs root, so this part runs only
  // as root and where a group named users exists.
  if (users && ::geteuid() == 0) {
    std::string shared = dir.file("shared");
    // The umask cuts this 0775 down to 0755. The later chmod is not subject to the umask, and adds
    // back group write together with the setgid bit, through which new entries take the
    // directory's group.
    ASSERT_EQ(::mkdir(shared.c_str(), 0775), 0);
    ASSERT_EQ(::chown(shared.c_str(), static_cast<uid_t>(-1), users->gr_gid), 0);
    ::chmod(shared.c_str(), 02775);
    std::string desk = shared + "/office";
    ASSERT_EQ(runVekdata(dir.path(), {"demo", desk}).code, 0);
    EXPECT_EQ(modeOf(desk), 02770u);
    struct stat st;
    ASSERT_EQ(::stat((desk + "/PATIENT.DAT").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0660u);
    EXPECT_EQ(st.st_gid, users->gr_gid);
  }
  ::unsetenv("VEK_OWNER_PASSWORD");
  ::umask(old);
}

// A copy stopped halfway by an older version left a part of an office:
// check says so, and says what to do.
TEST(OfficeCheck, NamesAPartialOffice) {
  if (vekdataProgram().empty()) GTEST_SKIP() << "vekdata is not built next to the tests";
  TempDir dir;
  ::setenv("VEK_OWNER_PASSWORD", "BRUMKAT", 1);
  std::string office = dir.file("office");
  ASSERT_EQ(runVekdata(dir.path(), {"demo", office}).code, 0);
  std::string only = dir.file("only");
  std::filesystem::create_directories(only);
  // With APPOINTS.DAT alone, check must miss PATIENT.DAT. Adding LOGO.SET and an empty PATIENT.DAT
  // afterwards leads to the second message, about appointments without patients.
  std::filesystem::copy_file(office + "/APPOINTS.DAT", only + "/APPOINTS.DAT");
  ChildRun partial = runVekdata(only, {"check"});
  EXPECT_EQ(partial.code, 1);
  EXPECT_NE(partial.out.find("office: The office is partial: PATIENT.DAT is missing"), std::string::npos) << partial.out;
  std::filesystem::copy_file(office + "/LOGO.SET", only + "/LOGO.SET");
  currentEnv().setDataDirectory(only);
  ASSERT_EQ(PATIENT_DAT.create(), kErrNone);
  // The data directory is state of the whole test process, so it is set back before other tests
  // run.
  currentEnv().setDataDirectory(".");
  ChildRun empty = runVekdata(only, {"check"});
  EXPECT_EQ(empty.code, 1);
  EXPECT_NE(empty.out.find("PATIENT.DAT holds no patients while APPOINTS.DAT holds"), std::string::npos) << empty.out;
  ::unsetenv("VEK_OWNER_PASSWORD");
}

// Every refusal of vekdata goes to the log the setting VEK_LOG names, with
// the time, the directory and the reason.
TEST(OfficeLog, ARefusalOfVekdataIsLogged) {
  if (vekdataProgram().empty()) GTEST_SKIP() << "vekdata is not built next to the tests";
  TempDir dir;
  std::string log = dir.file("vek.log");
  ::setenv("VEK_LOG", log.c_str(), 1);
  // The folder is never created, which gives restore a certain reason to refuse.
  ChildRun r = runVekdata(dir.path(), {"restore", dir.file("nowhere")});
  ::unsetenv("VEK_LOG");
  EXPECT_EQ(r.code, 1);
  std::string logged = readFileBytes(log);
  EXPECT_NE(logged.find(" vekdata["), std::string::npos) << logged;
  // The blank after the path makes sure that the directory logged is this one and not a longer
  // path that begins with it.
  EXPECT_NE(logged.find("dir=" + dir.path() + " "), std::string::npos) << logged;
  EXPECT_NE(logged.find(dir.file("nowhere") + " is not a backup folder."), std::string::npos) << logged;
  EXPECT_EQ(logged.substr(0, 2), "20") << "each line begins with the date";
  EXPECT_EQ(modeOf(log) & 0077, 0u);
}

}  // namespace
}  // namespace vek
