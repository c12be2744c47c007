/*
 * Dials the number in DIAL_PHONE through a modem, using the port, speed, area code and prefix read
 * from COMM.SET. COMM1 makes a driver for the one call and hands it to dialWith, which shows a
 * message and stops if the settings cannot be read. Otherwise the port is armed, the setup command
 * sent, and the number dialed once for each key, Esc being the last, before the line is hung up.
 * Success is judged by the driver's fault state, which is read after the setup command and again
 * after the hang-up.
 */
#include "comm/dialer.h"

#include <algorithm>

#include "comm/serial_driver.h"
#include "data/data_files.h"
#include "frame/globals.h"
#include "runtime/keyed/flat_file.h"
#include "runtime/keyed/keyed_file.h"
#include "runtime/base/keys.h"
#include "runtime/screen/key_strip.h"
#include "runtime/screen/runtime.h"
#include "runtime/base/values.h"
#include "runtime/screen/window.h"

namespace vek {

namespace {

constexpr uint8_t kWindowColour = 0x0E;
constexpr int kRow = 24;
constexpr size_t kNumberSize = 20;
constexpr size_t kStatusSize = 60;
constexpr size_t kResponseSize = 20;
constexpr int kStatusCentre = 41;

// V1 has the modem answer in words rather than digits, which the wait for CONNECT relies on.
constexpr std::string_view kSetupCommand = "ATE0 V1 X1\r";
constexpr std::string_view kEscape = "+++";
constexpr std::string_view kHangUp = "ATH0\r";
constexpr std::string_view kCr = "\r";
constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kConnect = "CONNECT";

constexpr int16_t kNoParity = 0;
constexpr int16_t kOneStopBit = 1;
constexpr int16_t kEightDataBits = 8;
constexpr int16_t kAnswerSeconds = 10;
constexpr int16_t kRestSeconds = 1;

// The prompt names no keys on its line; what they do is in the help.
const KeyList kDialerKeys{
    .title = "Dialing",
    .items = {
        {.codes = {kEsc}, .label = "Esc", .help = "dials once, waits for the modem's answer and hangs up"},
        {.label = "any other key",
         .help = "dials and stays on the line; each further key dials the same number again, Esc for the last "
                 "time"},
    }};

std::string commSetPath() {
  const std::string& dir = currentEnv().dataDirectory();
  return dir == "." ? "COMM.SET" : dir + "/COMM.SET";
}

// A numeric text field: digits, with blanks before (right-aligned) or after.
bool parseNumericField(std::string_view field, int32_t* value) {
  // Only the outer blanks are skipped: "  9600" and "9600  " both give 9600, while "96 00", a sign
  // or an all-blank field fails and leaves *value alone.
  size_t first = field.find_first_not_of(' ');
  if (first == std::string_view::npos) return false;
  size_t last = field.find_last_not_of(' ');
  int32_t n = 0;
  for (size_t i = first; i <= last; ++i) {
    if (field[i] < '0' || field[i] > '9') return false;
    n = n * 10 + (field[i] - '0');
  }
  *value = n;
  return true;
}

std::string quoted(std::string_view s) { return "\"" + std::string(s) + "\""; }

// Arms the port for one call and releases it however the call ends, a
// restart unwinding it included: the driver must not keep the dialer's ring.
class PortHold {
 public:
  PortHold(SerialDriver& driver, int16_t port) : driver_(driver), port_(port) {
    driver_.ARMCOM(port_, Text(&ring_, 1));
    driver_.CLEARCOM(port_);
    driver_.USECOM(port_);
  }
  ~PortHold() {
    driver_.DISARMCOM(port_);
    driver_.CLEARCOM(port_);
  }
  // The driver is given the address of this object's ring_, and a copy would release the port a
  // second time.
  PortHold(const PortHold&) = delete;
  PortHold& operator=(const PortHold&) = delete;

 private:
  SerialDriver& driver_;
  int16_t port_;
  uint8_t ring_ = 0;
};

void sendLine(SerialDriver& driver, std::string_view line) {
  driver.SENDLINE(asText(line), asText(kCr));
}

// The time-out is one of SETCOM's arguments, so changing it means setting the whole line again.
void setLine(SerialDriver& driver, const CommSettings& s, int16_t seconds) {
  driver.SETCOM(s.speed, kNoParity, kOneStopBit, kEightDataBits, seconds, s.port);
}

// Shows whom it dials, centred on column 41 (an odd length drops the half
// column), and returns the number text.
std::string showDialing(const Window& window, const std::string& number) {
  std::string status =
      ("Dialing " + clip(DIAL_NAME) + " at: " + clip(number)).substr(0, kStatusSize);
  // At the full 60 characters the text starts in column 41 - 30 = 11.
  std::string shown = clip(status);
  window.text(kRow, kStatusCentre - static_cast<int>(shown.size()) / 2, shown + " ");
  return number;
}

void dialOnce(SerialDriver& driver, const Window& window, const CommSettings& s) {
  window.text(kRow, 20, std::string(40, ' '));
  std::string number = showDialing(window, dialNumberText(DIAL_PHONE, s.areaCode));
  rt().present();  // the line shows while the modem is busy
  std::string dialed = pad(clip(s.prefix) + clip(number), kNumberSize);
  sendLine(driver, "ATDT" + clip(dialed) + "\r");

  std::string response(kResponseSize, ' ');
  // Allows 10 seconds for CONNECT, then 1 second for the rest of that line up to its CR LF. Both
  // reads share one buffer that is then dropped, so dialOnce ends the same way whatever the modem
  // said.
  setLine(driver, s, kAnswerSeconds);
  driver.RECVLINE(asText(response), asText(kConnect));
  setLine(driver, s, kRestSeconds);
  driver.RECVLINE(asText(response), asText(kCrLf));
}

}  // namespace

// Loads the global COMM_SET on the way. *settings is written only after every check has passed, so
// a false return leaves it as it was and puts the reason in *error.
bool readCommSettings(CommSettings* settings, std::string* error) {
  FlatFile file;
  int code = file.open(commSetPath(), sizeof(CommRecord));
  if (code == kErrNotFound) {
    *error = "Cannot dial: COMM.SET was not found";
    return false;
  }
  if (code != kErrNone) {
    *error = "Cannot dial: " + file.errorText();
    return false;
  }
  // The count is tested first, so get is tried only when there is a record 1.
  if (file.records() < 1 || !file.get(1, &COMM_SET)) {
    *error = "Cannot dial: COMM.SET is shorter than its 12-byte record";
    return false;
  }
  file.close();

  // The length comes from the field's size, as the text is padded with blanks rather than ended by
  // a terminator.
  std::string_view baud(COMM_SET.BAUD_RATE.bytes, sizeof COMM_SET.BAUD_RATE.bytes);
  std::string_view port(COMM_SET.COM_PORT.bytes, sizeof COMM_SET.COM_PORT.bytes);
  int32_t speed, portNumber;
  if (!parseNumericField(baud, &speed)) {
    *error = "Cannot dial: BAUD_RATE in COMM.SET is " + quoted(baud) + ", not a number";
    return false;
  }
  if (!parseNumericField(port, &portNumber)) {
    *error = "Cannot dial: COM_PORT in COMM.SET is " + quoted(port) + ", not a number";
    return false;
  }
  if (portNumber < 1 || portNumber > 4) {
    *error = "Cannot dial: COM_PORT in COMM.SET is " + std::to_string(portNumber) +
             "; ports are 1 to 4";
    return false;
  }
  // A speed beyond 16 bits must not wrap round to one that SETCOM accepts.
  settings->speed = static_cast<int16_t>(speed <= 0xFFFF ? speed : 0);
  // COM_PORT counts from 1 and the driver's ports from 0, so 1 to 4 become 0 to 3.
  settings->port = static_cast<int16_t>(portNumber - 1);
  settings->areaCode.assign(COMM_SET.AREA_CODE.bytes, sizeof COMM_SET.AREA_CODE.bytes);
  settings->prefix.assign(COMM_SET.DIAL_PREFIX.bytes, sizeof COMM_SET.DIAL_PREFIX.bytes);
  return true;
}

std::string dialNumberText(int64_t phone, std::string_view areaCode) {
  std::string number = pad(digits(phone), kNumberSize);
  // A local number loses its area code: 2175550123 with area code 217 becomes 555-0123. The length
  // test spares a seven-digit number that merely begins with the same three digits.
  if (number.substr(0, 3) == pad(areaCode, 3) && clip(number).size() > 7)
    number = pad(number.substr(3, 3) + "-" + number.substr(6, 4), kNumberSize);
  // A ten-digit number from elsewhere becomes 1 (217) 555-0123. One shortened above has 8
  // characters and so passes by this step.
  if (clip(number).size() > 9)
    number = pad("1 (" + number.substr(0, 3) + ") " + number.substr(3, 3) + "-" +
                     number.substr(6, 4),
                 kNumberSize);
  return number;
}

void dialWith(SerialDriver& driver) {
  CommSettings settings;
  std::string error;
  if (!readCommSettings(&settings, &error)) {
    rt().message(error);
    return;
  }
  Window window(Rect{kRow, 1, 1, 80}, kWindowColour);
  window.text(kRow, 30, " Press any key to Dial ");
  KeyStrip keys(kDialerKeys);

  // Declared outside the block to outlive the PortHold, so the port is already released when the
  // message is shown.
  Status fault;
  {
    // Drops any fault left from before, so that what is read below belongs to this call.
    driver.clearFault();
    PortHold hold(driver, settings.port);
    sendLine(driver, kSetupCommand);
    fault = driver.fault();
    if (fault.ok()) {
      for (;;) {
        int key = rt().readKey();
        dialOnce(driver, window, settings);
        // Tested after dialing, so Esc also places a call before the loop ends.
        if (key == kEsc) break;
      }
      driver.SENDBLOCK(asText(kEscape), static_cast<int16_t>(kEscape.size()));
      driver.SENDBLOCK(asText(kHangUp), static_cast<int16_t>(kHangUp.size()));
      // Read again because the first reading covers only the arming and the setup command, not the
      // dialing or the hang-up.
      fault = driver.fault();
    }
  }
  window.text(kRow, 10, std::string(60, ' '));
  // A port that would not open, or a line that took no bytes, is worth
  // saying; the modem's answers are not looked at.
  if (!fault.ok()) rt().message(fault.text);
}

// The driver lives for one call, on the environment's serial line and clock.
void COMM1() {
  Env& env = rt().env();
  SerialDriver driver(env.serialBackend(), env.tickClock());
  driver.setCursorShapeHook([](int start, int end) { rt().terminal().setCursorShape(start, end); });
  dialWith(driver);
}

}  // namespace vek
