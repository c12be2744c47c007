// Key codes as the procedures compare them. Printable characters are their own
// codes 32..126; everything else lives above 0xFF so the two ranges never meet.
#pragma once

namespace vek {

constexpr int kNoKey = 0;  // a wait that timed out
constexpr int kEsc = 0x100;
constexpr int kEnter = 0x101;
constexpr int kBackspace = 0x102;
constexpr int kTab = 0x103;
constexpr int kShiftTab = 0x104;
constexpr int kHome = 0x105;
constexpr int kUp = 0x106;
constexpr int kPgUp = 0x107;
constexpr int kEnd = 0x108;
constexpr int kLeft = 0x109;
constexpr int kRight = 0x10A;
constexpr int kIns = 0x10C;
constexpr int kDown = 0x10D;
constexpr int kPgDn = 0x10E;
constexpr int kDel = 0x110;
constexpr int kCtrlHome = 0x11B;
constexpr int kCtrlPgUp = 0x11C;
constexpr int kCtrlEnd = 0x11D;
constexpr int kCtrlPgDn = 0x120;
constexpr int kF1 = 0x801;
constexpr int kF2 = 0x802;
constexpr int kF3 = 0x803;
constexpr int kF4 = 0x804;
constexpr int kF5 = 0x805;
constexpr int kF6 = 0x806;
constexpr int kF7 = 0x807;
constexpr int kF8 = 0x808;
constexpr int kF9 = 0x809;
constexpr int kF10 = 0x80A;

inline bool isPrintable(int key) { return key >= 32 && key <= 126; }

}  // namespace vek
