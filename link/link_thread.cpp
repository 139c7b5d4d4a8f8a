/*
 * Runs the link to the controller board. TWrite's constructor starts a thread whose Execute loop
 * polls the port every 10 ms into RxRing. The GUI thread calls OpenPort, then WatchLink at each
 * tick and Reconnect while the link is lost. The port number lives in the atomic PortIndex,
 * because polling begins before OpenPort picks the port. state_ gates the GUI-side calls; Failed
 * is never left, and Stop ends both the port and the thread.
 */
#include "link/link_thread.h"

#include <chrono>
#include <cstring>

#include "config/operating_parameters.h"
#include "link/rx_ring.h"

std::atomic<int32_t> PortIndex{0};
TWrite* LinkThread = nullptr;

// Example: for "COM12", index 0 ("COM1") matches and then index 11 ("COM12"), so 11 is returned.
// With no match, current comes back unchanged.
int32_t SelectPort(std::string_view comPort, int32_t current) {
  // Every entry is tried and the last match wins: "COM12" also contains "COM1".
  for (std::size_t i = 0; i < PortNames.size(); ++i) {
    if (comPort.find(PortNames[i]) != std::string_view::npos) current = static_cast<int32_t>(i);
  }
  return current;
}

TWrite::TWrite(SerialLibrary& serial) : serial_(serial) {
  Start();
}

TWrite::~TWrite() {
  // Only reached at process exit or when start-up failed after the thread was
  // created; either way the thread must end before the object goes.
  Terminate();
  WaitFor();
}

std::string TWrite::OpenPort() {
  const std::string_view comPort(
      OperatingParameters.ComPort,
      ::strnlen(OperatingParameters.ComPort, sizeof OperatingParameters.ComPort));
  // The index is published before Open, so the polling thread reads the port that is about to be
  // opened.
  const int32_t port = SelectPort(comPort, PortIndex.load(std::memory_order_relaxed));
  PortIndex.store(port, std::memory_order_release);

  if (serial_.Open(port, RxQueueSize, TxQueueSize) < 0) {
    state_ = State::Failed;
    char text[SerialLibrary::ErrorTextSize] = {};
    serial_.ErrorText(text, sizeof text);
    // Forces a terminating NUL in case the error text fills the whole buffer.
    text[sizeof text - 1] = '\0';
    return text;
  }
  Configure(port);
  return std::string(OnLineText);
}

void TWrite::Configure(int32_t port) {
  serial_.SetLineFormat(port, 0, 0, 8);
  serial_.SetRate(port, BaudCode);
  serial_.SetDtr(port, 'S');
  serial_.SetRts(port, 'S');
  state_ = State::Open;
}

bool TWrite::LinkUp() const {
  return state_ == State::Open && serial_.Lost(PortIndex.load(std::memory_order_acquire)) <= 0;
}

std::string TWrite::WatchLink() {
  const int32_t port = PortIndex.load(std::memory_order_acquire);
  if (state_ != State::Open || serial_.Lost(port) <= 0) return {};
  serial_.Close(port);
  state_ = State::Lost;
  return std::string(PortNames[static_cast<size_t>(port)]) + ": link lost";
}

std::string TWrite::Reconnect() {
  if (state_ != State::Lost) return {};
  const int32_t port = PortIndex.load(std::memory_order_acquire);
  // On failure state_ stays Lost, so the next call tries again.
  if (serial_.Open(port, RxQueueSize, TxQueueSize) < 0) return {};
  Configure(port);
  return std::string(OnLineText);
}

void TWrite::Send(const char* text) {
  serial_.Write(PortIndex.load(std::memory_order_acquire), text,
                static_cast<int32_t>(std::strlen(text)));
}

void TWrite::Poll() {
  char buffer[SerialLibrary::ReadBufferSize];
  const int32_t n = serial_.Read(PortIndex.load(std::memory_order_acquire), buffer, sizeof buffer);
  if (n > 0) {
    // Clamps n to the buffer size, so RxRing never gets more bytes than the read produced.
    RxRing.Append(
        reinterpret_cast<const unsigned char*>(buffer),
        n < static_cast<int32_t>(sizeof buffer) ? n : static_cast<int32_t>(sizeof buffer));
  }
}

void TWrite::Execute() {
  using namespace std::chrono_literals;
  while (!Terminated()) {
    Poll();
    std::this_thread::sleep_for(10ms);
  }
}

void TWrite::Stop() {
  // Stopped is set first, so WatchLink and Reconnect leave the port alone and LinkUp answers false
  // from here on.
  state_ = State::Stopped;
  serial_.Close(PortIndex.load(std::memory_order_acquire));
  Terminate();
  WaitFor();
}
