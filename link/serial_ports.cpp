#include "link/serial_ports.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

struct SerialPorts::Port {
  std::shared_mutex mutex;
  std::unique_ptr<SerialDevice> device;  // null while closed
  std::string path;                      // what was opened, for messages
  // Set by Read (under the shared lock) once the device has vanished, so it is
  // reported once and no longer read; cleared by Open and Close.
  std::atomic<bool> gone{false};
  // The last open failure told on stderr (GUI thread only, like Open). While a
  // vanished board is being waited for, Open fails once a second; the same
  // reason is told once, not every time.
  std::string lastReport;
  // The device of the first open that worked (GUI thread only). A port is
  // reopened on that device alone: on POSIX, when the COM<n> link of a
  // vanished board is gone as well, falling back to /dev/ttyS<n-1> would claim
  // another port. On Windows a port's device has one name only, so remembering it
  // changes nothing there.
  std::string firstPath;
};

namespace {

constexpr const char* kProgram = "commissioning-tool";

// Runs `op` on the port's device under the shared lock; -1 if not open.
template <class PortT, class Op>
int32_t WithDevice(PortT* p, Op op) {
  if (p == nullptr) return -1;
  std::shared_lock lock(p->mutex);
  if (p->device == nullptr) return -1;
  return op(*p->device);
}

// 'S' sets a control line, 'C' clears it; anything else is refused.
template <class Set>
int32_t ControlLine(int32_t command, Set set) {
  if (command != 'S' && command != 'C') return -1;
  return set(command == 'S');
}

}  // namespace

SerialPorts::SerialPorts(DevicePathFn devicePath, OpenFn open)
    : devicePath_(devicePath), open_(open) {
  for (auto& p : ports_) p = std::make_unique<Port>();
}

SerialPorts::~SerialPorts() {
  for (int32_t i = 0; i < PortCount; ++i) Close(i);
}

std::string SerialPorts::PortName(int32_t port) {
  return "COM" + std::to_string(static_cast<int64_t>(port) + 1);
}

SerialPorts::Port* SerialPorts::Find(int32_t port) {
  if (port < 0 || port >= PortCount) return nullptr;
  return ports_[static_cast<size_t>(port)].get();
}

int32_t SerialPorts::Open(int32_t port, int32_t rxQueue, int32_t txQueue) {
  const std::string name = PortName(port);
  Port* p = Find(port);
  if (p == nullptr) {
    lastError_ = name + ": no such port";
    std::fprintf(stderr, "%s: cannot open %s: ports run from COM1 to COM%d\n", kProgram,
                 name.c_str(), PortCount);
    return -1;
  }

  std::unique_lock lock(p->mutex);
  // Opening an open port leaves it open and as configured: reopening would only
  // trip over our own lock, and the reader keeps its device.
  if (p->device != nullptr) return 0;

  const std::string path = p->firstPath.empty() ? devicePath_(port) : p->firstPath;
  SerialOpenFailure failure;
  failure.device = path;
  std::unique_ptr<SerialDevice> device = open_(name, path, rxQueue, txQueue, failure);
  if (device != nullptr) {
    p->device = std::move(device);
    p->path = path;
    p->gone.store(false);
    p->lastReport.clear();
    if (p->firstPath.empty()) p->firstPath = path;
    return 0;
  }

  lastError_ = name + ": " + failure.why;
  std::string report = std::string(kProgram) + ": cannot open " + name + " (" + failure.device +
                       "): " + failure.detail + "\n";
  if (report != p->lastReport) std::fputs(report.c_str(), stderr);
  p->lastReport = std::move(report);
  return -1;
}

// GUI thread only, like Open, which sets the text.
int32_t SerialPorts::ErrorText(char* buffer, int32_t size) {
  if (buffer == nullptr || size <= 0) return -1;
  const size_t n = std::min(lastError_.size(), static_cast<size_t>(size) - 1);
  std::memcpy(buffer, lastError_.data(), n);
  buffer[n] = '\0';
  return static_cast<int32_t>(n);
}

int32_t SerialPorts::SetLineFormat(int32_t port, int32_t parity, int32_t stopBits,
                                   int32_t dataBits) {
  if (dataBits < 5 || dataBits > 8 || parity < 0 || parity > 2 || stopBits < 0 || stopBits > 2) {
    return -1;
  }
  return WithDevice(Find(port),
                    [&](SerialDevice& d) { return d.SetLineFormat(parity, stopBits, dataBits); });
}

int32_t SerialPorts::SetRate(int32_t port, int32_t rateCode) {
  if (rateCode < 0 || rateCode >= RateCount) return -1;
  return WithDevice(Find(port), [&](SerialDevice& d) { return d.SetRate(rateCode); });
}

int32_t SerialPorts::SetDtr(int32_t port, int32_t command) {
  return WithDevice(Find(port), [&](SerialDevice& d) {
    return ControlLine(command, [&](bool on) { return d.SetDtr(on); });
  });
}

int32_t SerialPorts::SetRts(int32_t port, int32_t command) {
  return WithDevice(Find(port), [&](SerialDevice& d) {
    return ControlLine(command, [&](bool on) { return d.SetRts(on); });
  });
}

int32_t SerialPorts::Write(int32_t port, const char* text, int32_t length) {
  if (length < 0 || (text == nullptr && length > 0)) return -1;
  // Nothing to send: done, if the port is open.
  if (length == 0) return WithDevice(Find(port), [](SerialDevice&) { return 0; });
  return WithDevice(Find(port), [&](SerialDevice& d) { return d.Write(text, length); });
}

int32_t SerialPorts::Read(int32_t port, char* buffer, int32_t size) {
  Port* p = Find(port);
  if (p == nullptr || buffer == nullptr || size <= 0) return -1;
  // Never wait: if Open or Close holds the port, there is nothing to read yet.
  std::shared_lock lock(p->mutex, std::try_to_lock);
  if (!lock.owns_lock()) return 0;
  if (p->device == nullptr || p->gone.load()) return -1;

  std::string why;
  const int32_t n = p->device->Read(buffer, size, why);
  if (n >= 0) return n;
  // The device is gone for good: a replugged adapter comes back as a new
  // device. Say so once and stop using the dead one.
  if (!p->gone.exchange(true)) {
    std::fprintf(stderr, "%s: %s has gone away (%s: %s)\n", kProgram, PortName(port).c_str(),
                 p->path.c_str(), why.c_str());
  }
  return -1;
}

int32_t SerialPorts::Close(int32_t port) {
  Port* p = Find(port);
  if (p == nullptr) return -1;
  std::unique_lock lock(p->mutex);
  if (p->device == nullptr) return 0;
  p->device.reset();
  p->path.clear();
  p->gone.store(false);
  return 0;
}

int32_t SerialPorts::Lost(int32_t port) {
  const Port* p = Find(port);
  return p != nullptr && p->gone.load() ? 1 : 0;
}
