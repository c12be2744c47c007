// The procedure map: every procedure of the program with its module, kind,
// parameters and result, reachable by name. Calls between procedures go
// through it, so a procedure can be handed to a service as a value and a test
// can put a recorder in the place of one.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

namespace vek {

using Value = std::variant<std::monostate, int64_t, std::string>;
using Args = std::vector<Value>;

struct ProcedureEntry {
  std::string name;
  std::string module;
  std::string kind;        // "program procedure", "procedure", "function"
  std::string parameters;  // as declared, e.g. "BYTE, date (LONG)"
  std::string result;      // "none", "STRING(10)", ...
  std::function<Value(const Args&)> body;
};

class ProcedureMap {
 public:
  static ProcedureMap& get();
  // Puts the program's procedures in the map (frame/program/procedure_table.h).
  void install(std::vector<ProcedureEntry> entries);
  const ProcedureEntry* find(const std::string& name) const;
  const std::vector<ProcedureEntry>& entries() const { return entries_; }
  Value call(const std::string& name, const Args& args = {});
  // Puts another body in an entry's place (tests); restoreAll() undoes it.
  void replace(const std::string& name, std::function<Value(const Args&)> body);
  void restoreAll();

 private:
  ProcedureMap() = default;
  std::vector<ProcedureEntry> entries_;
  std::vector<ProcedureEntry> original_;
};

inline Value call(const std::string& name, const Args& args = {}) {
  return ProcedureMap::get().call(name, args);
}

}  // namespace vek
