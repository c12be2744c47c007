// The printers of the system's own files: a character device (a USB or
// parallel printer, /dev/usb/lp0) written directly and asked for its status,
// and a file that every report is appended to.
#pragma once

#include <memory>
#include <string>

#include "runtime/env/printer.h"

namespace vek {

std::unique_ptr<Printer> makeDevicePrinter(const std::string& path);
std::unique_ptr<Printer> makeFilePrinter(const std::string& path);

}  // namespace vek
