/*
 * Turns a printer spec into a Printer by its prefix; a spec that matches none still gives an
 * object, a MisconfiguredPrinter, so the mistake shows when the printer is used and not when it is
 * made.
 */
#include "runtime/system/printers.h"

#include "runtime/cups/cups_printer.h"
#include "runtime/env/job_buffer.h"
#include "runtime/posix/printers.h"

namespace vek {
namespace {

// A setting that names no printer: never ready, and says why.
class MisconfiguredPrinter : public JobBuffer {
 public:
  // Sets the error at once, so the reason is there before status() is first asked.
  explicit MisconfiguredPrinter(const std::string& spec)
      : why_("VEK_PRINTER=" + spec +
             " names no printer (lp, lp:QUEUE, lp-raw:QUEUE, lp-text:QUEUE, device:PATH or file:PATH)") {
    error_ = why_;
  }
  uint8_t status() override {
    error_ = why_;
    return kPrinterUnreachable;
  }
  // Empties the job first, so a refused report is not carried into the next.
  Status closeReport() override {
    job_.clear();
    return failed(why_);
  }

 private:
  std::string why_;
};

// "PREFIX:REST" with a non-empty rest.
bool named(const std::string& spec, const std::string& prefix, std::string* rest) {
  // A bare prefix is refused: "lp:" has 3 characters, not more than 3. `rest` is written only on a
  // match.
  if (spec.size() <= prefix.size() || spec.compare(0, prefix.size(), prefix) != 0) return false;
  *rest = spec.substr(prefix.size());
  return true;
}

}  // namespace

std::unique_ptr<Printer> makeConfiguredPrinter(Env& env) { return makePrinter(env, env.setting("VEK_PRINTER", "lp")); }

// Matching is case-sensitive, and "lp-raw:LASER" cannot pass for "lp:", having '-' where the colon
// must be.
std::unique_ptr<Printer> makePrinter(Env& env, const std::string& spec) {
  std::string rest;
  if (spec == "lp") return makeCupsPrinter(env, "", CupsFormat::ByQueue);
  if (named(spec, "lp:", &rest)) return makeCupsPrinter(env, rest, CupsFormat::ByQueue);
  if (named(spec, "lp-raw:", &rest)) return makeCupsPrinter(env, rest, CupsFormat::Raw);
  if (named(spec, "lp-text:", &rest)) return makeCupsPrinter(env, rest, CupsFormat::Text);
  if (named(spec, "file:", &rest)) return makeFilePrinter(rest);
  if (named(spec, "device:", &rest)) return makeDevicePrinter(rest);
  return std::make_unique<MisconfiguredPrinter>(spec);
}

}  // namespace vek
