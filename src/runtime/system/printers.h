// The printer a VEK_PRINTER value names: "lp" (the default CUPS queue),
// "lp:QUEUE", "lp-raw:QUEUE" and "lp-text:QUEUE" (a CUPS queue with the format
// forced), "device:PATH" (a character device such as /dev/usb/lp0) or
// "file:PATH" (every job appended to the file, byte for byte).
#pragma once

#include <memory>
#include <string>

#include "runtime/env/env.h"

namespace vek {

std::unique_ptr<Printer> makePrinter(Env& env, const std::string& spec);
// The printer the setting VEK_PRINTER of `env` names ("lp" when unset).
std::unique_ptr<Printer> makeConfiguredPrinter(Env& env);

}  // namespace vek
