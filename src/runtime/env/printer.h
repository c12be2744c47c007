// The printer: a platform service that prints reports and answers the status
// question a PC asks its parallel printer. The system's printers are chosen by
// the setting VEK_PRINTER (runtime/system/printers.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "runtime/base/status.h"

namespace vek {

// Status bits as a PC BIOS reports them for a parallel printer (AH).
constexpr uint8_t kPrinterTimeOut = 0x01;
constexpr uint8_t kPrinterIoError = 0x08;
constexpr uint8_t kPrinterSelected = 0x10;
constexpr uint8_t kPrinterOutOfPaper = 0x20;
constexpr uint8_t kPrinterAcknowledge = 0x40;
constexpr uint8_t kPrinterNotBusy = 0x80;
constexpr uint8_t kPrinterReady = kPrinterNotBusy | kPrinterSelected;
// What a printer that cannot be reached at all reports: selected, busy and in
// error, which every caller reads as "not ready".
constexpr uint8_t kPrinterUnreachable = kPrinterSelected | kPrinterIoError;

// A status or a report may take a print server seconds to answer; callers on
// a screen run them through Runtime::whileTicking. Every call is bounded.
class Printer {
 public:
  virtual ~Printer() = default;
  // The PC status bits; when they say "not ready", lastError() says why.
  virtual uint8_t status() = 0;
  // A report is one print job: open it, print into it, close it. The title
  // (code page 437 text) names the job in the print queue.
  virtual Status openReport(std::string_view title) = 0;
  virtual void print(std::string_view bytes) = 0;
  // Prints bytes the caller gives up: a printer that gathers its report
  // keeps them rather than a copy, for a report of many megabytes.
  virtual void printOwned(std::string&& bytes) { print(bytes); }
  virtual Status closeReport() = 0;
  // Why the last status() said "not ready", or the last report failed.
  virtual const std::string& lastError() const = 0;
};

}  // namespace vek
