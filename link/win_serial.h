#pragma once

#include <string>

#include "link/serial_ports.h"

// The serial library on the Win32 communications API. Port i is the device
// \\.\COM<i+1>, the name Windows gives it whatever the number.
class Win32SerialLibrary final : public SerialPorts {
 public:
  Win32SerialLibrary();

  // The device a port number stands for; "" outside COM1 to COM15.
  static std::string DevicePath(int32_t port);
};
