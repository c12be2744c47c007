// The fixture of the tests against a private CUPS server: a fresh server for
// every test, skipped with one line saying why where cupsd cannot run.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "cups/private_cupsd.h"
#include "runtime/env/printer.h"

namespace vek {

class CupsFixture {
 protected:
  // False (the test skipped with the reason) when no server can run here.
  bool startServer();
  void stopServer() { cupsd_->stop(); }
  PrivateCupsd& cupsd() { return *cupsd_; }

  static std::unique_ptr<Printer> printerFor(const std::string& spec);
  static bool printJob(Printer& p, const std::string& title, const std::string& bytes);
  // The whole of a file (empty when it is not there).
  static std::string contents(const std::string& path);
  // Empties the queues' output files, which their back end overwrites from
  // the start without cutting them.
  void clearOutputs();
  // The text of the driver queue's PDF, as pdftotext reads it.
  std::string pdfText();

  std::unique_ptr<PrivateCupsd> cupsd_;
};

// Says once which locale the tests run in; a locale that is not installed
// leaves LANG set for libcups but the C library in the C locale.
void noteLocale();

}  // namespace vek
