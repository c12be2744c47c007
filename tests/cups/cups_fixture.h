// The fixture of the tests against a private CUPS server: a fresh server for
// every test, skipped with the reason where cupsd cannot run (failed when CI
// is set).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "cups/private_cupsd.h"
#include "runtime/env/printer.h"
#include "support/server_unavailable.h"

namespace vek {

class CupsFixture {
 protected:
  // False, with cupsd().why(), when no server can run here (VEK_NEED_CUPSD).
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

// Starts the test's server, or ends the test when none can run here.
#define VEK_NEED_CUPSD()                                                            \
  do {                                                                              \
    if (!startServer()) VEK_SERVER_UNAVAILABLE("no private CUPS server here: " + cupsd().why()); \
  } while (0)

// Says once which locale the tests run in; a locale that is not installed
// leaves LANG set for libcups but the C library in the C locale.
void noteLocale();

}  // namespace vek
