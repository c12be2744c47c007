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

// A printer for tests: keeps every job in memory; its status is set by hand.
class RecordingPrinter : public Printer {
 public:
  uint8_t status() override { return status_; }
  bool openReport() override { open_ = true; current_.clear(); return true; }
  void print(std::string_view bytes) override { current_.append(bytes); }
  bool closeReport() override { jobs_.push_back(current_); open_ = false; return true; }
  const std::string& lastError() const override { return error_; }

  void setStatus(uint8_t s) { status_ = s; }
  const std::vector<std::string>& jobs() const { return jobs_; }
  std::string all() const { std::string s; for (auto& j : jobs_) s += j; return s; }

 private:
  uint8_t status_ = kPrinterReady;
  bool open_ = false;
  std::string current_, error_;
  std::vector<std::string> jobs_;
};

}  // namespace vek
