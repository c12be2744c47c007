/*
 * Reads the device's termios2 settings, swaps both speed codes for BOTHER with a plain number, and
 * writes the rest back unchanged.
 */
#include "comm/custom_speed.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace vek {

bool setCustomSpeed(int fd, unsigned bitsPerSecond) {
  struct termios2 t;
  if (ioctl(fd, TCGETS2, &t) != 0) return false;
  t.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
  t.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
  t.c_ispeed = bitsPerSecond;
  t.c_ospeed = bitsPerSecond;
  return ioctl(fd, TCSETS2, &t) == 0;
}

}  // namespace vek
