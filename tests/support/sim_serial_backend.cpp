/*
 * Plays serial lines in memory: the driver's operations change the state kept for their device
 * and, except for reading the line status, append a text event stamped with the clock's tick. A
 * test feeds bytes in through receive() and reads back what was sent and recorded. Nothing here
 * moves the clock, so events of the same tick are told apart by their place in the list.
 */
#include "support/sim_serial_backend.h"

#include <cstdio>

namespace vek {

void SimSerialBackend::receive(int device, std::string_view bytes) {
  // The sink is looked at again for each byte, so a handler may detach it midway; bytes without a
  // sink are dropped.
  for (char c : bytes)
    if (sink_) sink_->byteArrived(device, static_cast<uint8_t>(c));
}

std::vector<SimSerialBackend::Event> SimSerialBackend::eventsStarting(
    std::string_view prefix) const {
  std::vector<Event> found;
  for (const Event& e : events_)
    if (std::string_view(e.what).substr(0, prefix.size()) == prefix) found.push_back(e);
  return found;
}

Status SimSerialBackend::open(int device) {
  lines_[device].open = true;
  record("open " + std::to_string(device));
  return {};
}

void SimSerialBackend::close(int device) {
  Line& line = lines_[device];
  // Both modem control lines drop without an "mcr" event; the settings, the sent bytes and the
  // break state outlast the close.
  line.open = line.dtr = line.rts = false;
  record("close " + std::to_string(device));
}

void SimSerialBackend::setLine(int device, const LineSettings& settings) {
  lines_[device].settings = settings;
  char text[40];
  std::snprintf(text, sizeof text, "line %d %u %02X", device, settings.divisor,
                settings.format);
  record(text);
}

void SimSerialBackend::setModemControl(int device, bool dtr, bool rts) {
  lines_[device].dtr = dtr;
  lines_[device].rts = rts;
  record("mcr " + std::to_string(device) + (dtr ? " dtr" : " -dtr") +
         (rts ? " rts" : " -rts"));
}

Status SimSerialBackend::sendByte(int device, uint8_t byte) {
  lines_[device].sent.push_back(static_cast<char>(byte));
  char text[40];
  std::snprintf(text, sizeof text, "send %d %02X", device, byte);
  record(text);
  return {};
}

void SimSerialBackend::setBreak(int device, bool on) {
  lines_[device].breakOn = on;
  record("break " + std::to_string(device) + (on ? " on" : " off"));
}

// Leaves no event, unlike modemStatus(), so polling does not fill the list.
uint8_t SimSerialBackend::lineStatus(int device) {
  return lines_[device].jammed ? 0 : kLsrTransmitterIdle;
}

uint8_t SimSerialBackend::modemStatus(int device) {
  uint8_t levels = lines_[device].modem;
  record("msr " + std::to_string(device) + ((levels & kMsrCts) ? " cts" : " -cts"));
  return levels;
}

}  // namespace vek
