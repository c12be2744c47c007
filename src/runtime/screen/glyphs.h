// Named characters of code page 437, so that screens say what they draw
// (a light shade, a full block) rather than spell out its byte.
#pragma once

#include <cstdint>
#include <string>

namespace vek::glyph {

// Shades and blocks.
inline constexpr uint8_t kLightShade = 0xB0;   // ░
inline constexpr uint8_t kMediumShade = 0xB1;  // ▒
inline constexpr uint8_t kFullBlock = 0xDB;    // █
inline constexpr uint8_t kLowerHalf = 0xDC;    // ▄
inline constexpr uint8_t kUpperHalf = 0xDF;    // ▀

// Pointers and arrows.
inline constexpr uint8_t kPointerRight = 0x10;  // ►
inline constexpr uint8_t kPointerLeft = 0x11;   // ◄
inline constexpr uint8_t kArrowUp = 0x18;       // ↑
inline constexpr uint8_t kArrowDown = 0x19;     // ↓
inline constexpr uint8_t kArrowRight = 0x1A;    // →
inline constexpr uint8_t kArrowLeft = 0x1B;     // ←

// Lines: single (light) and double, and where they meet.
inline constexpr uint8_t kHorizontal = 0xC4;          // ─
inline constexpr uint8_t kVertical = 0xB3;            // │
inline constexpr uint8_t kTopLeft = 0xDA;             // ┌
inline constexpr uint8_t kTopRight = 0xBF;            // ┐
inline constexpr uint8_t kBottomLeft = 0xC0;          // └
inline constexpr uint8_t kBottomRight = 0xD9;         // ┘
inline constexpr uint8_t kDoubleHorizontal = 0xCD;    // ═
inline constexpr uint8_t kDoubleVertical = 0xBA;      // ║
inline constexpr uint8_t kDoubleTopLeft = 0xC9;       // ╔
inline constexpr uint8_t kDoubleTopRight = 0xBB;      // ╗
inline constexpr uint8_t kDoubleBottomLeft = 0xC8;    // ╚
inline constexpr uint8_t kDoubleBottomRight = 0xBC;   // ╝
// Single meeting double: the first named line is the vertical one.
inline constexpr uint8_t kTopLeftSingleDouble = 0xD5;      // ╒
inline constexpr uint8_t kTopRightSingleDouble = 0xB8;     // ╕
inline constexpr uint8_t kTopRightDoubleSingle = 0xB7;     // ╖
inline constexpr uint8_t kBottomLeftSingleDouble = 0xD4;   // ╘
inline constexpr uint8_t kLeftTeeSingleDouble = 0xC6;      // ╞
inline constexpr uint8_t kRightTeeSingleDouble = 0xB5;     // ╡

// A glyph as a text of its own, to join with others.
inline std::string asText(uint8_t g) { return std::string(1, static_cast<char>(g)); }

// `count` copies of a glyph, to put as text.
inline std::string repeated(uint8_t g, int count) {
  return std::string(static_cast<size_t>(count), static_cast<char>(g));
}

}  // namespace vek::glyph
