// COMM1: the modem dialer. It places a call to the patient in DIAL_NAME at the
// number in DIAL_PHONE through a Hayes-command modem on the serial port that
// COMM.SET names, in a one-line window on row 24: a key dials, every further
// key dials the same number again, and Esc as the dialing key ends the call
// after that attempt, hanging up and releasing the port.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vek {

// COMM1: dials DIAL_PHONE for DIAL_NAME through the modem.
void COMM1();

class SerialDriver;

// The settings of COMM.SET as the dialer uses them.
struct CommSettings {
  int16_t speed = 0;  // a 16-bit pattern, as SETCOM compares it
  int16_t port = 0;   // 0 to 3
  std::string areaCode;  // 3 characters
  std::string prefix;    // 3 characters
};

// Reads the first record of COMM.SET from the data directory into the record
// buffer COMM_SET and checks it. False, with a message for the user, when the
// file is missing or short, a numeric field holds anything but digits and
// blanks, or COM_PORT names no port from 1 to 4.
bool readCommSettings(CommSettings* settings, std::string* error);

// The number text of `phone` (20 characters, blank-padded) as it is shown and
// dialed from an office in `areaCode`: a number in the office's own area
// loses the area code (PPP-NNNN), any other number of more than 9 digits gets
// the long-distance form 1 (AAA) PPP-NNNN, and a 7-digit number stays as it is.
std::string dialNumberText(int64_t phone, std::string_view areaCode);

// The dialer on `driver`; COMM1 runs it on the environment's serial line.
void dialWith(SerialDriver& driver);

}  // namespace vek
