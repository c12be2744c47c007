// The printer: a platform service that prints reports and answers the status
// question a PC asks its parallel printer. Which printer is used is the setting
// VEK_PRINTER: "lp" (the default CUPS queue), "lp:QUEUE", "device:PATH" or
// "file:PATH" (every job appended to the file, byte for byte).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vek {

// Status bits as a PC BIOS reports them for a parallel printer (AH).
constexpr uint8_t kPrinterTimeOut = 0x01;
constexpr uint8_t kPrinterIoError = 0x08;
constexpr uint8_t kPrinterSelected = 0x10;
constexpr uint8_t kPrinterOutOfPaper = 0x20;
constexpr uint8_t kPrinterAcknowledge = 0x40;
constexpr uint8_t kPrinterNotBusy = 0x80;
constexpr uint8_t kPrinterReady = kPrinterNotBusy | kPrinterSelected;

class Printer {
 public:
  virtual ~Printer() = default;
  virtual uint8_t status() = 0;
  // A report is one print job: open it, print into it, close it.
  virtual bool openReport() = 0;
  virtual void print(std::string_view bytes) = 0;
  virtual bool closeReport() = 0;
  virtual const std::string& lastError() const = 0;
};

// The printer the settings name.
std::unique_ptr<Printer> makeConfiguredPrinter();

}  // namespace vek
