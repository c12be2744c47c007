/*
 * Finds procedures by exact name in one shared list and runs their bodies, so callers depend on a
 * string and not on a function. install() must come first, since call() throws for a name it can't
 * find; it also keeps the copy that restoreAll() puts back after replace().
 */
#include "frame/procedure_map.h"

#include <stdexcept>

namespace vek {

ProcedureMap& ProcedureMap::get() {
  static ProcedureMap map;
  return map;
}

void ProcedureMap::install(std::vector<ProcedureEntry> entries) {
  entries_ = std::move(entries);
  original_ = entries_;
}

// The pointer leads into the list itself, so don't keep it across install() or restoreAll().
const ProcedureEntry* ProcedureMap::find(const std::string& name) const {
  for (const auto& e : entries_)
    if (e.name == name) return &e;
  return nullptr;
}

Value ProcedureMap::call(const std::string& name, const Args& args) {
  const ProcedureEntry* e = find(name);
  if (!e) throw std::logic_error("no procedure named " + name);
  auto body = e->body;  // the entry may be replaced while it runs
  return body(args);
}

void ProcedureMap::replace(const std::string& name, std::function<Value(const Args&)> body) {
  for (auto& e : entries_)
    if (e.name == name) e.body = std::move(body);
}

void ProcedureMap::restoreAll() { entries_ = original_; }

}  // namespace vek
