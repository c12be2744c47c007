// Line speeds that termios has no constant for (7200, 3600, 2000 bits per
// second), set through the kernel's termios2 interface. Its header clashes
// with <termios.h>, so it lives in a file of its own.
#pragma once

namespace vek {

// Sets both directions of the open serial device `fd` to `bitsPerSecond`;
// false (errno set) when the device refuses.
bool setCustomSpeed(int fd, unsigned bitsPerSecond);

}  // namespace vek
