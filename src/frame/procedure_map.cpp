#include "frame/procedure_map.h"

#include <stdexcept>

#include "frame/procedures.h"

namespace vek {

namespace {

std::function<Value(const Args&)> plain(void (*body)()) {
  return [body](const Args&) { body(); return Value{}; };
}

int64_t number(const Args& args, size_t i) {
  return i < args.size() && std::holds_alternative<int64_t>(args[i]) ? std::get<int64_t>(args[i]) : 0;
}

}  // namespace

ProcedureMap& ProcedureMap::get() {
  static ProcedureMap map;
  return map;
}

ProcedureMap::ProcedureMap() {
  entries_ = {
      {"VEK_MNU", "VEK_MNU", "program procedure", "none", "none", plain(VEK_MNU)},
      {"DAYOFWK", "VEK_MNU", "function", "BYTE (not used), date (LONG)", "STRING(10)",
       [](const Args& a) {
         return Value{DAYOFWK(static_cast<uint8_t>(number(a, 0)), static_cast<int32_t>(number(a, 1)))};
       }},
      {"PRNREADY", "VEK_MNU", "function", "none", "BYTE", [](const Args&) { return Value{int64_t{PRNREADY()}}; }},
      {"SHOW_TIME", "VEK_MNU", "procedure", "none", "none", plain(SHOW_TIME)},
      {"MAIN", "MAIN", "procedure", "none", "none", plain(MAIN)},
      {"GET_APPT", "CAL", "procedure", "date (LONG)", "none",
       [](const Args& a) { GET_APPT(static_cast<int32_t>(number(a, 0))); return Value{}; }},
      {"SHOW_CAL", "CAL1", "procedure", "none", "none", plain(SHOW_CAL)},
      {"CAL_SEL", "CAL_SEL", "procedure", "none", "none", plain(CAL_SEL)},
      {"GEN_MNU", "GEN_MNU", "procedure", "none", "none", plain(GEN_MNU)},
      {"PAT_MNU", "PAT_MNU", "procedure", "none", "none", plain(PAT_MNU)},
      {"PAT_RCL", "PAT_RCL", "procedure", "none", "none", plain(PAT_RCL)},
      {"BIL_MNU", "BIL_MNU", "procedure", "none", "none", plain(BIL_MNU)},
      {"DOC_MNU", "DOC_MNU", "procedure", "none", "none", plain(DOC_MNU)},
      {"FINEX", "FINEX", "procedure", "none", "none", plain(FINEX)},
      {"QUIT", "FINEX", "procedure (empty body)", "none", "none", plain(QUIT)},
      {"MAIL_MERGE", "MAILMERG", "procedure", "none", "none", plain(MAIL_MERGE)},
      {"LGR_DAT", "VEK_MNU2", "procedure", "none", "none", plain(LGR_DAT)},
      {"NOTE_FLD", "CAL2", "procedure", "none", "none", plain(NOTE_FLD)},
      {"COMM1", "VEK_MNU3", "procedure", "none", "none", plain(COMM1)},
  };
  original_ = entries_;
}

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
