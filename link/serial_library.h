#pragma once

#include <cstdint>

// The serial-port library the link calls. Ports are numbered from 0 (COM1).
// Write and Close are called on the GUI thread while the link thread may be
// inside Read on the same port; implementations must allow that, and Read on a
// port that is not open (never opened, failed, closed or being closed) must
// return 0 or less without touching a stale descriptor.
class SerialLibrary {
 public:
  static constexpr int ErrorTextSize = 80;
  static constexpr int ReadBufferSize = 512;

  virtual ~SerialLibrary() = default;

  // Returns below 0 when the port cannot be opened, 0 or more when it is open.
  virtual int32_t Open(int32_t port, int32_t rxQueue, int32_t txQueue) = 0;
  // Fills `buffer` with a NUL-terminated text saying why the last Open failed.
  virtual int32_t ErrorText(char* buffer, int32_t size) = 0;
  // Parity (0 none, 1 odd, 2 even), stop bits (0 one, 1 one and a half, 2 two), data bits.
  virtual int32_t SetLineFormat(int32_t port, int32_t parity, int32_t stopBits,
                                int32_t dataBits) = 0;
  // Rate codes 0-9: 110, 300, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200 baud.
  virtual int32_t SetRate(int32_t port, int32_t rateCode) = 0;
  // Control line DTR; 'S' sets it, 'C' clears it.
  virtual int32_t SetDtr(int32_t port, int32_t command) = 0;
  // Control line RTS; 'S' sets it, 'C' clears it.
  virtual int32_t SetRts(int32_t port, int32_t command) = 0;
  // Sends `length` bytes unchanged.
  virtual int32_t Write(int32_t port, const char* text, int32_t length) = 0;
  // Never blocks: the number of bytes placed in `buffer` (at most `size`), 0 or less for none.
  virtual int32_t Read(int32_t port, char* buffer, int32_t size) = 0;
  // Closing a closed or never-opened port does nothing.
  virtual int32_t Close(int32_t port) = 0;
  // 1 once Read has found that the device of the open port went away (adapter
  // unplugged, board powered off, far side of a pseudo-terminal closed), 0
  // otherwise. The port stays open, reading nothing, until it is closed; only
  // then is the device free to come back under its old name.
  virtual int32_t Lost(int32_t port) = 0;
};
