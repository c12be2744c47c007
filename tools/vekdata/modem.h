// vekdata modem: the demo office's modem, simulated, so that dialing in a
// training office works and never reaches a real serial port.
#pragma once

#include <string>
#include <vector>

#include "comm/hayes_modem.h"

namespace vek {

// modem [--link PATH]: answers as a Hayes modem on a pseudo-terminal linked
// as PATH ("modem" in the data directory) and writes what it does to standard
// output, until it is stopped (SIGTERM, SIGINT, SIGHUP) or the program that
// started it ends. Throws std::runtime_error with the reason when it cannot
// start.
int modem(const std::vector<std::string>& args);

// How a dial of the demo's modem ends, from the last digit of the number: an
// even digit rings and is answered, an odd one is busy, and a dial string
// without a digit finds no carrier.
HayesModem::DialResult demoDialResult(const std::string& number);

}  // namespace vek
