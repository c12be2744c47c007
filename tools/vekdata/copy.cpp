// vekdata copy --to CONNECTION copies the keyed files of the data directory
// (SQLite) into the database named by CONNECTION; --from copies them back.
// Every file, with what it keeps beside its records (the appointment book's
// history), is read under a hold and written as one transaction; nothing is
// written when the other side already holds any of the files, and a copy that
// fails halfway takes back the files it made, so the result is all or none.
#include "copy.h"

#include <sys/stat.h>
#include <unistd.h>

#include <iostream>
#include <memory>
#include <stdexcept>

#include "data/data_files.h"
#include "runtime/keyed/keyed_file.h"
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
  void remove(const FileLayout& layout) const { store()->drop(layout.fileName); }
  std::string name() const { return store()->place(); }

  StoreFactory factory;
};

// Copies the rows of the file's side tables (its history) into the target's
// transaction, in their order; returns how many.
int64_t copySideRows(const FileLayout& layout, KeyedStore& source, KeyedStore& target) {
  int64_t copied = 0;
  for (const SideTable& table : layout.sideTables) {
    std::vector<SideRow> rows;
    for (int64_t after = 0;;) {
      check(source.readSideRows(table, {}, after, 1000, &rows));
      if (rows.empty()) break;
      check(target.addSideRows(table, rows));
      copied += static_cast<int64_t>(rows.size());
      after = rows.back().id;
    }
  }
  return copied;
}

// Copies one file; returns its number of records and of rows beside them.
std::pair<int64_t, int64_t> copyOne(const FileLayout& layout, const Side& from, const Side& to,
                                    const std::string& password) {
  auto source = from.store();
  auto target = to.store();
  check(source->open(layout.fileName, layout, password));
  check(source->begin());  // one state of the file, which no desk changes meanwhile
  check(target->open(layout.fileName, layout, password));
  check(target->begin());
  int64_t copied = 0;
  StoredRecord r;
  for (Status s = source->stepByNumber(Direction::Forward, nullptr, &r); s.code != kErrNoRecord;
       s = source->stepByNumber(Direction::Forward, &r.number, &r)) {
    check(s);
    int64_t number = 0;
    check(target->add(r.record, r.memo, &number));
    ++copied;
  }
  int64_t beside = copySideRows(layout, *source, *target);
  check(target->commit());
  int64_t counted = 0;
  check(target->count(&counted));
  if (counted != copied)
    throw std::runtime_error(layout.fileName + " holds " + std::to_string(counted) + " records after copying " +
                             std::to_string(copied) + ".");
  source->rollback();
  return {copied, beside};
}

}  // namespace

int copyFiles(const std::vector<std::string>& args) {
  if (args.size() != 2 || (args[0] != "--to" && args[0] != "--from") || args[1].empty())
    throw std::runtime_error("usage: vekdata copy --to CONNECTION | --from CONNECTION");
  Side directory(""), server(args[1]);
  bool toServer = args[0] == "--to";
  const Side& from = toServer ? directory : server;
  const Side& to = toServer ? server : directory;

  std::vector<const FileLayout*> files;
  for (const FileLayout* layout : allLayouts()) {
    if (layout == &commLayout() || !from.holds(*layout)) continue;
    if (to.holds(*layout))
      throw std::runtime_error(to.name() + " already holds " + layout->fileName + "; nothing was copied.");
    files.push_back(layout);
  }
  if (files.empty()) throw std::runtime_error(from.name() + " holds no keyed files to copy.");
  std::string password = rt().env().setting("VEK_OWNER_PASSWORD");

  std::vector<const FileLayout*> made;
  std::vector<std::string> report;
  try {
    for (const FileLayout* layout : files) {
      check(to.store()->create(layout->fileName, *layout, layout->ownerProtected ? password : ""));
      made.push_back(layout);
      auto [n, beside] = copyOne(*layout, from, to, layout->ownerProtected ? password : "");
      std::string line = layout->fileName + ": " + std::to_string(n) + " records";
      if (!layout->sideTables.empty()) line += " and " + std::to_string(beside) + " entries of its history";
      report.push_back(line);
    }
  } catch (const std::exception& e) {
    for (const FileLayout* layout : made) to.remove(*layout);
    throw std::runtime_error(std::string(e.what()) + " Nothing was copied.");
  }
  std::cout << "Copied from " << from.name() << " to " << to.name() << ":\n";
  for (const std::string& line : report) std::cout << "  " << line << "\n";
  return 0;
}

}  // namespace vek
