// INT.BIN: the interrupt entry the printer check uses. INTERRUPT takes a block
// of 8086 registers, issues the software interrupt it names and hands the
// registers back. There is no PC BIOS here, so the entry answers the one call
// the program makes (interrupt 0x17 function 2, printer status) from the
// configured printer and refuses every other one with the carry flag set.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vek {

#pragma pack(push, 1)
struct REGS {
  uint16_t AX;
  uint16_t BX;
  uint16_t CX;
  uint16_t DX;
  uint16_t SI;
  uint16_t DI;
  uint16_t DS;
  uint16_t ES;
  uint8_t INTNO;
  uint16_t FLAGS;
};
#pragma pack(pop)

// The block is shared with callers that lay it out byte for byte.
static_assert(sizeof(REGS) == 19);
static_assert(offsetof(REGS, AX) == 0);
static_assert(offsetof(REGS, BX) == 2);
static_assert(offsetof(REGS, CX) == 4);
static_assert(offsetof(REGS, DX) == 6);
static_assert(offsetof(REGS, SI) == 8);
static_assert(offsetof(REGS, DI) == 10);
static_assert(offsetof(REGS, DS) == 12);
static_assert(offsetof(REGS, ES) == 14);
static_assert(offsetof(REGS, INTNO) == 16);
static_assert(offsetof(REGS, FLAGS) == 17);

constexpr uint8_t kPrinterInterrupt = 0x17;
constexpr uint8_t kPrinterStatusFunction = 0x02;
constexpr uint16_t kCarryFlag = 0x0001;

void INTERRUPT(REGS& regs);

}  // namespace vek
