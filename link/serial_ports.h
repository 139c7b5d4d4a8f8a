#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <shared_mutex>
#include <string>

#include "link/serial_library.h"

// A device a serial layer has opened and set up for raw bytes; destroying it
// closes it. The port table calls it only with settings it has checked, and
// never while the port is being opened or closed.
class SerialDevice {
 public:
  virtual ~SerialDevice() = default;

  // Parity 0-2, stop bits 0-2, data bits 5-8, as in SerialLibrary.
  virtual int32_t SetLineFormat(int32_t parity, int32_t stopBits, int32_t dataBits) = 0;
  // Rate code 0 to SerialPorts::RateCount - 1.
  virtual int32_t SetRate(int32_t rateCode) = 0;
  virtual int32_t SetDtr(bool on) = 0;
  virtual int32_t SetRts(bool on) = 0;
  // Called with at least one byte; gives up after two seconds.
  virtual int32_t Write(const char* text, int32_t length) = 0;
  // Does not wait for bytes: the number read, or 0 for none yet. Below 0 once
  // the device has gone away, with `why` saying how it went.
  virtual int32_t Read(char* buffer, int32_t size, std::string& why) = 0;
};

// Why a device could not be opened: `why` in a few words for ErrorText ("no
// such port"), `device` what was opened (the path, unless the platform knows
// more) and `detail` the reason at length, for the line
// "cannot open COM3 (<device>): <detail>" on stderr.
struct SerialOpenFailure {
  const char* why = "open failed";
  std::string device;
  std::string detail;
};

// The part of the serial library that is the same on every platform: the
// ports COM1 to COM15, the checks of the settings asked for, the locking
// between the GUI thread and the link thread, a vanished device and what is
// told about failures. The platform supplies the device of a port and opens it.
//
// Two threads use a port at once: the GUI thread opens, configures, writes and
// closes it; the link thread reads it every 10 ms, also before it is opened and
// after it is closed. A port's `mutex` guards its device and path: Open and
// Close hold it exclusively, everything else shared. Read only ever tries the
// lock, so a read that meets an Open or Close returns nothing at once instead
// of waiting, and never uses a device that is closed or already replaced.
class SerialPorts : public SerialLibrary {
 public:
  static constexpr int PortCount = 15;
  // Rate codes run from 0 to RateCount - 1.
  static constexpr int RateCount = 10;

  ~SerialPorts() override;
  SerialPorts(const SerialPorts&) = delete;
  SerialPorts& operator=(const SerialPorts&) = delete;

  int32_t Open(int32_t port, int32_t rxQueue, int32_t txQueue) final;
  int32_t ErrorText(char* buffer, int32_t size) final;
  int32_t SetLineFormat(int32_t port, int32_t parity, int32_t stopBits, int32_t dataBits) final;
  int32_t SetRate(int32_t port, int32_t rateCode) final;
  int32_t SetDtr(int32_t port, int32_t command) final;
  int32_t SetRts(int32_t port, int32_t command) final;
  int32_t Write(int32_t port, const char* text, int32_t length) final;
  int32_t Read(int32_t port, char* buffer, int32_t size) final;
  int32_t Close(int32_t port) final;
  int32_t Lost(int32_t port) final;

 protected:
  // What the platform supplies: the device a port in the table stands for,
  // tried on its first open, and how such a device is opened.
  using DevicePathFn = std::string (*)(int32_t port);
  // Opens `path` for port `name` and sets it up; on failure closes what it
  // opened, fills `failure` and returns null. Called with the port locked.
  using OpenFn = std::unique_ptr<SerialDevice> (*)(const std::string& name, const std::string& path,
                                                   int32_t rxQueue, int32_t txQueue,
                                                   SerialOpenFailure& failure);

  SerialPorts(DevicePathFn devicePath, OpenFn open);

  // "COM<port + 1>", also for a port outside the table.
  static std::string PortName(int32_t port);

 private:
  struct Port;
  Port* Find(int32_t port);

  std::array<std::unique_ptr<Port>, PortCount> ports_;
  const DevicePathFn devicePath_;
  const OpenFn open_;
  std::string lastError_;  // GUI thread only: written by Open, read by ErrorText
};
