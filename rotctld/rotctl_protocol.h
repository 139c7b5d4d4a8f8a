#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The server side of Hamlib's network rotator protocol (the one rotctld speaks
// on TCP port 4533), without Qt and without a socket: a session takes the bytes
// a client sent and gives the bytes to send back. The socket code only moves
// bytes and enforces what a session asks (closing the connection).
namespace rotctl {

// Hamlib's status codes, as they appear in "RPRT n".
enum Status : int {
  Ok = 0,
  InvalidArgument = -1,  // RIG_EINVAL
  NotImplemented = -4,   // RIG_ENIMPL: a command this server does not know
  IoError = -6,          // RIG_EIO: the board's link is down
  NotAvailable = -11,    // RIG_ENAVAIL: a rotator command the mount cannot do
};

// An azimuth and an elevation in the Earth's frame, in degrees.
struct Position {
  float azimuth = 0;
  float elevation = 0;
};

// What a session needs of the mount. The window implements it; tests record.
class Mount {
 public:
  virtual ~Mount() = default;
  // A position to point at, both angles finite and within single precision.
  // Returns Ok once accepted, IoError when the board's link is down (the
  // position is still shown), or another negative status.
  virtual int SetPosition(Position position) = 0;
  // The newest position accepted. Returns Ok, or a negative status with
  // `position` untouched.
  virtual int GetPosition(Position& position) = 0;
  // Points at the park position (K, \\park). Returns as SetPosition does, or
  // NotAvailable where the mount has no park position.
  virtual int Park() { return NotAvailable; }
};

// Limits told to clients by \dump_state. The Hamlib client refuses an angle
// outside them before it sends anything; the server itself checks none.
inline constexpr float MinAzimuth = -180;
inline constexpr float MaxAzimuth = 450;
inline constexpr float MinElevation = 0;
inline constexpr float MaxElevation = 180;

// Longest line, without its line end, that a client may send.
inline constexpr std::size_t MaxLineLength = 1024;

// One client connection's protocol state.
class Session {
 public:
  // `info` is the one line that _ / \get_info answers (no line end).
  Session(Mount& mount, std::string info);

  enum class Next { Continue, Close };

  // Handles `bytes` as the next part of the client's stream: every whole line
  // in it is a command, answered in `replies` (appended, each reply whole and
  // ending in LF); a line's start without its end is kept for the next call.
  // Returns Close when the connection is to be closed: after q or Q (what
  // follows is not handled), or when more than MaxLineLength bytes came
  // without a line end. Once Close was returned, further calls do nothing and
  // return Close.
  Next Feed(std::string_view bytes, std::string& replies);

  // Bytes of an unfinished line held for the next call (never more than
  // MaxLineLength).
  std::size_t Pending() const { return line_.size(); }

 private:
  Next HandleLine(std::string_view line, std::string& replies);
  Next Close();

  Mount& mount_;
  std::string info_;
  std::string line_;
  bool closed_ = false;
};

}  // namespace rotctl
