#pragma once

#include <string>

#include "link/serial_ports.h"

// The serial library on POSIX termios. Port i (COM<i+1>) is the file
// "COM<i+1>" in the working directory when it exists (normally a symbolic link
// such as `ln -s /dev/serial/by-id/usb-... COM3`), otherwise /dev/ttyS<i>. A
// port that has been open once is reopened on the same device only.
class PosixSerialLibrary final : public SerialPorts {
 public:
  PosixSerialLibrary();

  // The device a port number stands for, as described above.
  static std::string DevicePath(int32_t port);
};
