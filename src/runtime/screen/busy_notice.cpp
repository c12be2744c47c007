/*
 * Turns the repeated calls of a waiting store into a notice on row 24. waiting() opens the line
 * once the wait has lasted a second, then runs the idle procedure and presents the screen at a
 * limited rate; waitEnded() closes it.
 */
#include "runtime/screen/busy_notice.h"

#include "runtime/screen/runtime.h"
#include "runtime/screen/window.h"

namespace vek {

namespace {

constexpr uint8_t kNoticeColour = 0x0E;
constexpr int64_t kRedrawEveryMs = 100;

}  // namespace

BusyNotice::BusyNotice() = default;
BusyNotice::~BusyNotice() = default;

std::string BusyNotice::text(WaitKind kind, const std::string& what) {
  switch (kind) {
    case WaitKind::ServerConnect: return "Connecting to the database server at " + what + " - waiting ...";
    case WaitKind::ServerAnswer: return "Waiting for the database server at " + what + " to answer ...";
    case WaitKind::FileInUse: break;
  }
  return what + " is in use at another desk - waiting ...";
}

void BusyNotice::waiting(WaitKind kind, const std::string& what, int64_t waitedMs) {
  if (waitedMs < kShowAfterMs) return;
  std::string words = text(kind, what);
  if (!line_ || words != shown_) {
    // The old window goes first; assigning alone would open the new one while the old still stood.
    line_.reset();
    line_ = std::make_unique<Window>(Rect{24, 1, 1, 80}, kNoticeColour);
    line_->text(24, 2, words);
    shown_ = words;
    lastShownMs_ = -1;
  }
  // The store calls in every few milliseconds; the screen needs far less.
  if (lastShownMs_ >= 0 && waitedMs - lastShownMs_ < kRedrawEveryMs) return;
  // After a draw at 1000 ms, a call at 1050 is skipped and one at 1100 draws again.
  lastShownMs_ = waitedMs;
  rt().runIdleIfDue();
  rt().present();
}

void BusyNotice::waitEnded() {
  if (!line_) return;
  line_.reset();
  rt().present();
}

}  // namespace vek
