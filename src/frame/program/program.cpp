#include "frame/program/program.h"

#include "frame/procedure_map.h"
#include "runtime/screen/runtime.h"
#include "runtime/env/terminal.h"

namespace vek {

ProgramOutcome runProgram() {
  std::string procedure = "VEK_MNU";
  for (;;) {
    try {
      call(procedure);
      return ProgramOutcome{0, procedure == "QUIT", ""};
    } catch (const RestartRequest& restart) {
      // Every window has been closed by the unwinding; go on in the named
      // procedure, or start over at the program procedure.
      procedure = restart.procedure.empty() ? "VEK_MNU" : restart.procedure;
    } catch (const StopRequest& stop) {
      return ProgramOutcome{1, false, stop.message};
    } catch (const ProgramEnded&) {
      return ProgramOutcome{0, false, ""};
    } catch (const StopSignalReceived& received) {
      // Every procedure has unwound, so no write was cut halfway.
      return ProgramOutcome{128 + received.signal, false, "", received.signal};
    } catch (const TerminalHungUp&) {
      // As a hangup signal would end it: the status of SIGHUP, nothing written.
      return ProgramOutcome{128 + 1, false, ""};
    }
  }
}

}  // namespace vek
