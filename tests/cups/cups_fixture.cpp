#include "cups/cups_fixture.h"
#include "runtime/system/printers.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>

namespace vek {

void noteLocale() {
  static bool noted = false;
  if (noted) return;
  noted = true;
  const char* lang = std::getenv("LANG");
  if (std::setlocale(LC_ALL, "") == nullptr)
    std::cout << "note: the locale " << (lang ? lang : "") << " is not installed; LANG is set, the C library runs in C\n";
}

bool CupsFixture::startServer() {
  noteLocale();
  cupsd_ = std::make_unique<PrivateCupsd>();
  return cupsd_->start();
}

std::unique_ptr<Printer> CupsFixture::printerFor(const std::string& spec) {
  setenv("VEK_PRINTER", spec.c_str(), 1);
  auto p = makeConfiguredPrinter(currentEnv());
  unsetenv("VEK_PRINTER");
  return p;
}

bool CupsFixture::printJob(Printer& p, const std::string& title, const std::string& bytes) {
  return p.openReport(title).ok() && (p.print(bytes), p.closeReport().ok());
}

std::string CupsFixture::contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void CupsFixture::clearOutputs() {
  std::ofstream(cupsd_->rawOutput(), std::ios::trunc);
  std::ofstream(cupsd_->pdfOutput(), std::ios::trunc);
}

// The driver embeds its font without a map from glyphs back to characters,
// so pdftotext gives glyph numbers. The private server pins Nimbus Mono PS,
// whose glyphs run in ASCII order from 1 for the blank: glyph g is the
// character g + 31. Blanks between words, line and page ends are pdftotext's;
// the comma (glyph 13) comes out as a CR, which pdftotext drops.
std::string CupsFixture::pdfText() {
  std::string out = cupsd_->dir() + "/pdf.txt";
  std::string command = "pdftotext '" + cupsd_->pdfOutput() + "' '" + out + "' 2>/dev/null";
  if (std::system(command.c_str()) != 0) return "";
  std::string text = contents(out);
  for (char& c : text) {
    if (c == ' ' || c == '\n' || c == '\f') continue;
    if (c >= 1 && c <= 0x5F) c = static_cast<char>(c + 31);
  }
  return text;
}

}  // namespace vek
