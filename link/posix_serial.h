#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <shared_mutex>
#include <string>

#include "link/serial_library.h"

// The serial library on POSIX termios. Port i (COM<i+1>) is the file
// "COM<i+1>" in the working directory when it exists (normally a symbolic link
// such as `ln -s /dev/serial/by-id/usb-... COM3`), otherwise /dev/ttyS<i>. A
// port that has been open once is reopened on the same device only.
class PosixSerialLibrary final : public SerialLibrary {
 public:
  static constexpr int PortCount = 15;

  PosixSerialLibrary();
  ~PosixSerialLibrary() override;
  PosixSerialLibrary(const PosixSerialLibrary&) = delete;
  PosixSerialLibrary& operator=(const PosixSerialLibrary&) = delete;

  int32_t Open(int32_t port, int32_t rxQueue, int32_t txQueue) override;
  int32_t ErrorText(char* buffer, int32_t size) override;
  int32_t SetLineFormat(int32_t port, int32_t parity, int32_t stopBits, int32_t dataBits) override;
  int32_t SetRate(int32_t port, int32_t rateCode) override;
  int32_t SetDtr(int32_t port, int32_t command) override;
  int32_t SetRts(int32_t port, int32_t command) override;
  int32_t Write(int32_t port, const char* text, int32_t length) override;
  int32_t Read(int32_t port, char* buffer, int32_t size) override;
  int32_t Close(int32_t port) override;
  int32_t Lost(int32_t port) override;

  // The device a port number stands for, as described above.
  static std::string DevicePath(int32_t port);

 private:
  struct Port;
  Port* Find(int32_t port);

  std::array<std::unique_ptr<Port>, PortCount> ports_;
  std::string lastError_;  // GUI thread only: written by Open, read by ErrorText
};
