// The table of the program's procedures: every procedure with its module,
// kind, parameters and result, and the body the procedure map calls.
#include "frame/program/procedure_table.h"

#include <cstdint>

#include "comm/dialer.h"
#include "frame/finex.h"
#include "frame/main_menu.h"
#include "frame/printer_check.h"
#include "frame/status_line.h"
#include "frame/sub_menus.h"
#include "frame/vek_mnu.h"
#include "recalls/date_range.h"
#include "recalls/mail_merge.h"
#include "recalls/recall_list.h"
#include "scheduler/calendar.h"
#include "scheduler/daily_sheet.h"
#include "scheduler/notes_editor.h"
#include "scheduler/patient_picker.h"

namespace vek {
namespace {

// Adapts a procedure without parameters to the map's signature: arguments passed to it are
// ignored, and the caller gets the empty Value.
std::function<Value(const Args&)> plain(void (*body)()) {
  return [body](const Args&) { body(); return Value{}; };
}

// A missing argument, or one that isn't an int64_t, counts as 0 instead of raising an error.
// Callers therefore wrap numbers as int64_t, as dayName() does with its date.
int64_t number(const Args& args, size_t i) {
  return i < args.size() && std::holds_alternative<int64_t>(args[i]) ? std::get<int64_t>(args[i]) : 0;
}

}  // namespace

// The first string of each entry must match what callers pass to call(); a misspelling compiles
// and shows only at run time, as a logic_error. Module, kind, parameters and result are
// descriptive text that call() doesn't read, so changing them doesn't change how a body gets its
// arguments.
std::vector<ProcedureEntry> programProcedures() {
  return {
      {"VEK_MNU", "VEK_MNU", "program procedure", "none", "none", plain(VEK_MNU)},
      {"DAYOFWK", "VEK_MNU", "function", "BYTE (not used), date (LONG)", "STRING(10)",
       [](const Args& a) {
         // The casts narrow without a range check, so 256 as the first argument would arrive as 0.
         // The returned string becomes the string alternative of Value, which dayName() tests for.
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
}


// Replaces the working list and the saved copy together, so bodies put in by replace() are lost.
// main() calls this before runProgram(), which starts VEK_MNU by name.
void installProgramProcedures() { ProcedureMap::get().install(programProcedures()); }

}  // namespace vek
