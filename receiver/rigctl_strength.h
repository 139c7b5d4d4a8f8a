#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The client side of one signal strength query in Hamlib's network rig
// protocol (the one rigctld speaks on TCP port 4532), without a socket: the
// tool sends StrengthRequest, and a reply session takes the bytes the server
// sent back, in whatever pieces they arrive, until it has the answer line.
namespace rigctl {

// The query: the level STRENGTH, in dB relative to S9.
inline constexpr std::string_view StrengthRequest = "l STRENGTH\n";

// Longest answer line the session holds: its bytes before the LF, a CR
// included.
inline constexpr std::size_t MaxReplyLength = 64;

struct StrengthResult {
  enum class State {
    NeedMore,  // no line end yet
    Reading,   // `db` holds the strength
    Failed,    // `reason` says why there is none
  };
  State state = State::NeedMore;
  double db = 0;
  std::string reason;
};

// One answer to StrengthRequest. The line is a number, whole or decimal, with
// an optional sign and blanks or tabs around it, ended by LF or CR LF; or
// "RPRT" and a negative status when the server could not read the level.
class StrengthReply {
 public:
  // Takes the next bytes of the server's stream and returns the result so far.
  // Once the result is a reading or a failure, it stays: later bytes are not
  // looked at. Fails without a line end once more than MaxReplyLength bytes
  // came.
  StrengthResult Feed(std::string_view bytes);

  // Bytes of the unfinished line held (never more than MaxReplyLength).
  std::size_t Pending() const { return line_.size(); }

  // Bytes of the stream the answer took, its line end included; 0 until the
  // result is a reading or a failure from a whole line. What follows them is
  // not part of this answer.
  std::size_t Taken() const { return taken_; }

 private:
  StrengthResult Finish(StrengthResult result);

  std::string line_;
  std::size_t seen_ = 0;
  std::size_t taken_ = 0;
  StrengthResult result_;
};

}  // namespace rigctl
