// The printers of the system's own files: a character device (a USB or
// parallel printer, /dev/usb/lp0) written directly and asked for its status
// (printers.cpp), and a plain file that every report is appended to, whole
// or not at all (file_printer.cpp). Neither open ever waits.
#pragma once

#include <memory>
#include <string>

#include "runtime/env/printer.h"

namespace vek {

std::unique_ptr<Printer> makeDevicePrinter(const std::string& path);
std::unique_ptr<Printer> makeFilePrinter(const std::string& path);

}  // namespace vek
