#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <string>

#include "link/serial_library.h"

// The serial library on the Win32 communications API. Port i is the device
// \\.\COM<i+1>, the name Windows gives it whatever the number.
class Win32SerialLibrary final : public SerialLibrary {
 public:
  static constexpr int PortCount = 15;

  Win32SerialLibrary();
  ~Win32SerialLibrary() override;
  Win32SerialLibrary(const Win32SerialLibrary&) = delete;
  Win32SerialLibrary& operator=(const Win32SerialLibrary&) = delete;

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

  // The device a port number stands for; "" outside COM1 to COM15.
  static std::string DevicePath(int32_t port);

 private:
  struct Port;
  Port* Find(int32_t port);

  std::array<std::unique_ptr<Port>, PortCount> ports_;
  std::string lastError_;  // GUI thread only: written by Open, read by ErrorText
};
