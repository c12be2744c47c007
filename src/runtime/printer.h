// The printer: a platform service that prints reports and answers the status
// question a PC asks its parallel printer. Which printer is used is the setting
// VEK_PRINTER: "lp" (the default CUPS queue), "lp:QUEUE", "lp-raw:QUEUE" and
// "lp-text:QUEUE" (a CUPS queue with the format forced), "device:PATH" (a
// character device such as /dev/usb/lp0) or "file:PATH" (every job appended to
// the file, byte for byte).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace vek {

// Status bits as a PC BIOS reports them for a parallel printer (AH).
constexpr uint8_t kPrinterTimeOut = 0x01;
constexpr uint8_t kPrinterIoError = 0x08;
constexpr uint8_t kPrinterSelected = 0x10;
constexpr uint8_t kPrinterOutOfPaper = 0x20;
constexpr uint8_t kPrinterAcknowledge = 0x40;
constexpr uint8_t kPrinterNotBusy = 0x80;
constexpr uint8_t kPrinterReady = kPrinterNotBusy | kPrinterSelected;

// A status or a report may take a print server seconds to answer; callers on
// a screen run them through Runtime::whileTicking. Every call is bounded.
class Printer {
 public:
  virtual ~Printer() = default;
  // The PC status bits; when they say "not ready", lastError() says why.
  virtual uint8_t status() = 0;
  // A report is one print job: open it, print into it, close it. The title
  // (code page 437 text) names the job in the print queue.
  virtual bool openReport(std::string_view title) = 0;
  virtual void print(std::string_view bytes) = 0;
  virtual bool closeReport() = 0;
  // Why the printer is not ready or the last report failed, in full.
  virtual const std::string& lastError() const = 0;
};

// The printer a VEK_PRINTER value names, and the one the settings name.
std::unique_ptr<Printer> makePrinter(const std::string& spec);
std::unique_ptr<Printer> makeConfiguredPrinter();

}  // namespace vek
