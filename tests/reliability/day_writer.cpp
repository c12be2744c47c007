// A writer for the crash and concurrency tests: saves days through the daily
// sheet's own write path (GET_APPT driven by a scripted terminal: clear slot 1,
// type a text, F2) and adds or deletes recalls, in a loop, printing one journal
// line to standard output after each write has returned:
//
//   D <date> <text>     the day <date> now holds <text> in slot 1
//   R <patient> <0|1>   the recall of <patient> is now absent (0) or present (1)
//
//   day_writer DATA_DIR TAG FIRST_SEQUENCE [SECONDS]
// Runs until killed, or for SECONDS when given. Exits 3 if the program showed
// an error to the user.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "data/data_files.h"
#include "scheduler/daily_sheet.h"
#include "runtime/base/date.h"
#include "runtime/env/env.h"
#include "runtime/system/system_env.h"
#include "runtime/keyed/keyed_file.h"
#include "runtime/base/keys.h"
#include "runtime/screen/runtime.h"
#include "support/scripted_terminal.h"
#include "runtime/base/values.h"
#include "support/writer_plan.h"
#include "support/fake_clock.h"
#include "support/recording_launcher.h"
#include "support/recording_printer.h"
#include "support/test_env.h"

namespace vek {
namespace {

ScriptedTerminal* installRuntime() {
  auto term = std::make_unique<ScriptedTerminal>();
  ScriptedTerminal* t = term.get();
  rt().setTerminal(std::move(term));
  auto clock = std::make_unique<FakeClock>();
  clock->setToday(dateOf(7, 1, 1990));
  rt().setClock(std::move(clock));
  rt().setPrinter(std::make_unique<RecordingPrinter>());
  rt().setLauncher(std::make_unique<RecordingLauncher>());
  return t;
}

// The text of the step whose sheet is open, empty between sheets: a step left
// over in the script after a save runs on the next sheet and must do nothing
// there.
std::string textBeingSaved;

void typeSlotOne(ScriptedTerminal& term, const WriterStep& step) {
  for (int i = 0; i < 32; ++i) term.key(kDel);
  term.type(step.text).key(kF2);
  // The sheet stays open when the other writer changed the same slot
  // meanwhile (a conflict); the writer then types its text again, as a user
  // would, and saves once more.
  term.then([&term, step] {
    if (textBeingSaved == step.text) typeSlotOne(term, step);
  });
}

void saveDay(ScriptedTerminal& term, const WriterStep& step) {
  textBeingSaved = step.text;
  typeSlotOne(term, step);
  GET_APPT(step.date);
  textBeingSaved.clear();
}

// Marks or unmarks a recall the way the recall list does: looked up by the
// patient's key, then one add or one delete, under a hold so that another
// copy cannot add the same patient in between.
bool toggleRecall(int64_t patient, bool* present) {
  RECALLS_DAT.hold();
  RECALLS_DAT.clear();
  (void)RCL.PAT_ID.set(patient);
  bool ok;
  if (RECALLS_DAT.get(RCL_PAT_KEY)) {
    *present = false;
    ok = RECALLS_DAT.remove();
  } else {
    RECALLS_DAT.clear();
    (void)RCL.PAT_ID.set(patient);
    RCL.DATE = dateOf(3, 1, 1990);
    *present = true;
    ok = RECALLS_DAT.add();
  }
  RECALLS_DAT.release();
  return ok && RECALLS_DAT.error() == kErrNone;
}

}  // namespace
}  // namespace vek

int main(int argc, char** argv) {
  vek::installTestEnv();
  using namespace vek;
  if (argc < 4) {
    std::fprintf(stderr, "usage: day_writer DATA_DIR TAG FIRST_SEQUENCE [SECONDS]\n");
    return 2;
  }
  currentEnv().setDataDirectory(argv[1]);
  std::string tag = argv[2];
  long sequence = std::atol(argv[3]);
  double seconds = argc > 4 ? std::atof(argv[4]) : 0;
  ScriptedTerminal* term = installRuntime();
  StoreFactory store;  // the store of the setting VEK_DATABASE, as the program chooses it
  if (Status s = storeNamed(rt().env(), rt().env().setting("VEK_DATABASE"), &store); !s.ok()) {
    std::fprintf(stderr, "day_writer: %s\n", s.text.c_str());
    return 2;
  }
  rt().env().setStoreFactory(std::move(store));
  if (APPOINTS_DAT.open() != kErrNone || RECALLS_DAT.open() != kErrNone) {
    std::fprintf(stderr, "day_writer: %s %s\n", APPOINTS_DAT.errorText().c_str(), RECALLS_DAT.errorText().c_str());
    return 2;
  }
  auto start = std::chrono::steady_clock::now();
  try {
    for (;; ++sequence) {
      WriterStep step = writerStep(tag, sequence);
      saveDay(*term, step);
      std::printf("D %d %s\n", step.date, step.text.c_str());
      bool present = false;
      if (!toggleRecall(step.patient, &present)) {
        std::fprintf(stderr, "day_writer: %s\n", RECALLS_DAT.errorText().c_str());
        return 3;
      }
      std::printf("R %lld %d\n", static_cast<long long>(step.patient), present ? 1 : 0);
      std::fflush(stdout);
      if (seconds > 0 &&
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() >= seconds)
        return 0;
    }
  } catch (const StopRequest& stop) {
    std::fprintf(stderr, "day_writer: the program stopped: %s\n", stop.message.c_str());
    return 3;
  } catch (const ScriptEnded&) {
    // The sheet asked for a key the script did not have: a message was shown.
    std::fprintf(stderr, "day_writer: a message was shown to the user\n");
    return 3;
  }
}
