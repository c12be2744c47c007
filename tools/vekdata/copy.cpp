// vekdata copy --to CONNECTION copies the keyed files of the data directory
// (SQLite) into the database named by CONNECTION; --from copies them back.
// All or nothing, whenever it is stopped: towards the server one transaction
// makes every table, towards the directory every file is built under a
// temporary name and all are renamed into place together once complete
// (office_transfer.h). Nothing is written when the other side already holds
// any of the files, and a second copy into the same place at the same time
// is refused while the first runs.
#include "copy.h"

#include <iostream>
#include <memory>
#include <stdexcept>

#include "office_move.h"
#include "runtime/keyed/keyed_store.h"
#include "runtime/screen/runtime.h"
#include "runtime/system/system_env.h"

namespace vek {
namespace {

void check(const Status& s) {
  if (!s.ok()) throw std::runtime_error(s.text);
}

// One side of a copy: the store that a connection string names (empty: the
// SQLite files of the data directory).
struct Side {
  explicit Side(const std::string& conninfo) { check(storeNamed(rt().env(), conninfo, &factory)); }

  std::unique_ptr<KeyedStore> store() const { return factory(); }
  bool holds(const FileLayout& layout) const {
    bool found = false;
    if (Status s = store()->exists(layout.fileName, &found); !s.ok())
      throw std::runtime_error("Cannot look for " + layout.fileName + ": " + s.text + ".");
    return found;
  }
  std::string name() const { return store()->place(); }

  StoreFactory factory;
};

}  // namespace

int copyFiles(const std::vector<std::string>& args) {
  if (args.size() != 2 || (args[0] != "--to" && args[0] != "--from") || args[1].empty())
    throw std::runtime_error("usage: vekdata copy --to CONNECTION | --from CONNECTION");
  Side directory(""), server(args[1]);
  bool toServer = args[0] == "--to";
  const Side& from = toServer ? directory : server;
  const Side& to = toServer ? server : directory;

  bool any = false;
  for (const FileLayout* layout : keyedLayouts()) {
    if (!from.holds(*layout)) continue;
    any = true;
    if (to.holds(*layout))
      throw std::runtime_error(to.name() + " already holds " + layout->fileName + "; nothing was copied.");
  }
  if (!any) throw std::runtime_error(from.name() + " holds no keyed files to copy.");
  std::string password = rt().env().setting("VEK_OWNER_PASSWORD");

  std::vector<MovedFile> moved;
  try {
    std::unique_ptr<OfficeSnapshot> snapshot;
    std::unique_ptr<OfficeLoad> load;
    check(to.store()->load(".", false, &load));
    check(from.store()->snapshot(".", &snapshot));
    moved = moveOffice(*snapshot, *load, password);
  } catch (const std::exception& e) {
    std::string why = e.what();
    if (why.find("nothing was copied") != std::string::npos) throw;
    throw std::runtime_error(why + " Nothing was copied.");
  }
  std::cout << "Copied from " << from.name() << " to " << to.name() << ":\n";
  for (const MovedFile& file : moved) {
    std::cout << "  " << file.name << ": " << file.records << " records";
    if (!file.layout->sideTables.empty()) std::cout << " and " << file.sideRows << " entries of its history";
    std::cout << "\n";
  }
  return 0;
}

}  // namespace vek
