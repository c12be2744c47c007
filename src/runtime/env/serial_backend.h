// What the serial driver needs of the serial lines themselves: the operations a
// UART would carry out, on devices numbered 0 to 3 (the UARTs at 0x3F8, 0x2F8,
// 0x3E8 and 0x2E8). The real back end drives the system's serial devices
// (linux_serial_backend.h); tests use a simulated one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "runtime/base/status.h"

namespace vek {

constexpr int kSerialDevices = 4;

// Line parameters as an 8250 holds them: the divisor of 115,200 bits per
// second, and the line control bits 0-5 (data bits - 5, two stop bits, parity).
struct LineSettings {
  uint16_t divisor = 12;
  uint8_t format = 0x03;
  bool operator==(const LineSettings&) const = default;
};

// Line status bits (line status register layout).
constexpr uint8_t kLsrDataReady = 0x01;
constexpr uint8_t kLsrOverrun = 0x02;
constexpr uint8_t kLsrErrors = 0x1E;  // overrun, parity, framing, break
constexpr uint8_t kLsrTransmitterIdle = 0x60;  // holding register and shifter empty

// Modem status levels (modem status register bits 4-7).
constexpr uint8_t kMsrCts = 0x10;
constexpr uint8_t kMsrDsr = 0x20;
constexpr uint8_t kMsrRing = 0x40;
constexpr uint8_t kMsrCarrier = 0x80;

// Where a back end hands the bytes it receives.
class ReceiveSink {
 public:
  virtual ~ReceiveSink() = default;
  // One received byte of `device`, in arrival order.
  virtual void byteArrived(int device, uint8_t byte) = 0;
  // Received bytes of `device` that are due together, in order.
  virtual void bytesArrived(int device, const uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) byteArrived(device, bytes[i]);
  }
  // How many bytes of `device` could be taken now without one being dropped
  // for a full ring; a back end that delivers in bursts uses it to pace them.
  virtual size_t room(int device) = 0;
};

// Every operation but the delivery of received bytes is called from one
// thread, the driver's caller.
class SerialBackend {
 public:
  virtual ~SerialBackend() = default;

  virtual void attach(ReceiveSink* sink) = 0;

  // A reader is about to wait for a received byte, or has waited its time
  // out: hands the sink at once whatever has come due by now, rather than at
  // the back end's next batch. A back end that delivers every byte as it
  // comes has nothing to do.
  virtual void deliverDueNow() {}

  // Takes the device, raises DTR and starts delivering received bytes.
  virtual Status open(int device) = 0;
  // Drops DTR and RTS, stops delivering and gives the device back.
  virtual void close(int device) = 0;
  // Takes effect for the next byte sent or received.
  virtual void setLine(int device, const LineSettings& settings) = 0;
  virtual void setModemControl(int device, bool dtr, bool rts) = 0;
  // Returns when the byte has left the transmitter, or when a line that does
  // not take it has been given a few seconds (then failing, as it does for a
  // line that hung up or a device that would not open).
  virtual Status sendByte(int device, uint8_t byte) = 0;
  virtual void setBreak(int device, bool on) = 0;
  // Line status bits 1-6 (data ready is the UART's own).
  virtual uint8_t lineStatus(int device) = 0;
  // Modem status levels, bits 4-7.
  virtual uint8_t modemStatus(int device) = 0;
};

}  // namespace vek
