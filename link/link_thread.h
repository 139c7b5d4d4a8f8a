#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "link/serial_library.h"
#include "link/thread.h"

inline constexpr std::array<std::string_view, 15> PortNames = {
    "COM1", "COM2",  "COM3",  "COM4",  "COM5",  "COM6",  "COM7", "COM8",
    "COM9", "COM10", "COM11", "COM12", "COM13", "COM14", "COM15"};

// The port number passed to every serial call. Written once by OpenPort on the
// GUI thread while the link thread already polls with it.
extern std::atomic<int32_t> PortIndex;
inline constexpr int32_t BaudCode = 5;  // 9600 baud
inline constexpr int32_t RxQueueSize = 8192;
inline constexpr int32_t TxQueueSize = 1024;
// The "RS232-state" label while the port is open.
inline constexpr std::string_view OnLineText = "Relaiskarte on line";

// The last entry of PortNames that occurs in `comPort` as an exact,
// case-sensitive substring; `current` when none does.
int32_t SelectPort(std::string_view comPort, int32_t current);

// The worker that owns the link to the controller board: its thread polls the
// port every 10 ms into RxRing; sending is a direct call on the caller's thread.
class TWrite final : public TThread {
 public:
  // Starts polling at once, before the port is open.
  explicit TWrite(SerialLibrary& serial);
  ~TWrite() override;

  // Selects the port named in OperatingParameters.ComPort, opens and configures
  // it, and returns the link state for the "RS232-state" label: "Relaiskarte on
  // line", or the serial library's error text. A port that fails here stays
  // failed for the whole run.
  std::string OpenPort();
  // GUI thread, at every tick. When the device of the open port has gone away,
  // closes the port, so the device can come back under its old name, and
  // returns the label text saying so ("COM3: link lost"); "" otherwise.
  std::string WatchLink();
  // GUI thread, about once a second while the link is lost: one attempt to
  // open the same port again and configure it as at start. Returns "Relaiskarte
  // on line" when the link is back, "" otherwise.
  std::string Reconnect();
  bool LinkLost() const { return state_ == State::Lost; }
  // The port is open and its device there: what is sent reaches the board.
  // Asks the serial library, so a device gone since the last tick counts as
  // down at once.
  bool LinkUp() const;
  // Writes the bytes of a NUL-terminated command line, unchanged.
  void Send(const char* text);
  // One read of the port into RxRing.
  void Poll();
  // Closes the port, asks the thread to end and waits until it has.
  void Stop();

 protected:
  void Execute() override;

 private:
  // Where the port stands, as the GUI thread sees it; only that thread uses it.
  enum class State { NotOpened, Open, Failed, Lost, Stopped };

  void Configure(int32_t port);

  SerialLibrary& serial_;
  State state_ = State::NotOpened;
};

extern TWrite* LinkThread;
