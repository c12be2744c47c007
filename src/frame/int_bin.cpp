// INTERRUPT of INT.BIN, answered by the runtime's printer.
#include "frame/int_bin.h"

#include "runtime/env/printer.h"
#include "runtime/screen/runtime.h"

namespace vek {

namespace {

uint8_t highByte(uint16_t word) { return static_cast<uint8_t>(word >> 8); }
uint8_t lowByte(uint16_t word) { return static_cast<uint8_t>(word & 0xFF); }
uint16_t word(uint8_t high, uint8_t low) { return static_cast<uint16_t>((high << 8) | low); }

// A port that is not there answers like an unconnected one: time-out. A
// print server may take seconds to answer; the clock goes on meanwhile.
uint8_t printerStatus(uint16_t printerNumber) {
  if (printerNumber != 0) return kPrinterTimeOut;
  uint8_t ah = 0;
  rt().whileTicking([&] { ah = rt().printer().status(); });
  return ah;
}

}  // namespace

void INTERRUPT(REGS& regs) {
  if (regs.INTNO == kPrinterInterrupt && highByte(regs.AX) == kPrinterStatusFunction) {
    regs.AX = word(printerStatus(regs.DX), lowByte(regs.AX));
    regs.FLAGS = static_cast<uint16_t>(regs.FLAGS & ~kCarryFlag);
    return;
  }
  regs.FLAGS = static_cast<uint16_t>(regs.FLAGS | kCarryFlag);
}

}  // namespace vek
