#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

// The simulated controller board without any I/O: bytes from the serial line
// and elapsed time go in, the bytes the board sends back come out. Keeping the
// clock outside lets tests drive rotor movement without sleeping.
namespace sim {

inline constexpr std::string_view kVersionText = "controller-sim v1.0";
// Longer lines are the sender's fault (the tool's longest is 47 bytes) and
// are dropped rather than grown without bound.
inline constexpr size_t kMaxLineLength = 200;
// Replies stay below this many bytes, CR LF included, so that a log line of
// the tool holds several of them.
inline constexpr size_t kMaxReplyLength = 60;
// Targets beyond this (in degrees, either sign) are refused: they would take
// hours to reach and their reports would no longer fit in a short reply.
inline constexpr double kAngleLimit = 100000.0;

struct BoardSettings {
  double aziRate = 6.0;  // degrees per second, > 0
  double eleRate = 3.0;
  std::chrono::milliseconds reportEvery{1000};  // position report while moving
  std::chrono::milliseconds replyEvery{0};      // fixed line, 0: never
  std::string replyText;  // a %n in it: the line's number, from 1
};

class Board {
 public:
  using Duration = std::chrono::nanoseconds;

  explicit Board(BoardSettings settings = {});

  // Takes bytes as they come off the line, in pieces of any size, and returns
  // the replies to the command lines they complete.
  std::string Receive(std::string_view bytes);

  // Lets `elapsed` pass: moves the rotors and returns the reports that fall
  // due. A long step yields at most one position report, not a burst.
  std::string Advance(Duration elapsed);

  double Azimuth() const { return azi_.position; }
  double Elevation() const { return ele_.position; }
  double AzimuthTarget() const { return azi_.target; }
  double ElevationTarget() const { return ele_.target; }
  bool Moving() const { return azi_.moving || ele_.moving; }

 private:
  struct Axis {
    double rate = 0;
    double position = 0;
    double target = 0;
    bool moving = false;
  };

  std::string HandleLine(std::string_view line);
  void SetTarget(Axis& axis, double target);
  std::string Step(Axis& axis, std::string_view name, double seconds);

  BoardSettings settings_;
  Axis azi_;
  Axis ele_;
  std::string line_;
  bool overlong_ = false;  // dropping bytes until the next CR
  Duration sinceReport_{0};
  Duration sinceReply_{0};
  long repliesSent_ = 0;  // numbers the lines of replyText's %n
};

// An angle as the board accepts it: optional leading blanks, an optional sign,
// then digits with at most one decimal point, and nothing else. Infinities,
// NaNs and exponents are refused.
std::optional<double> ParseAngle(std::string_view text);

// `value` with `decimals` places, never "-0.0": a rotor has one zero.
std::string FormatAngle(double value, int decimals);

// Printable ASCII as is, backslash, CR and LF as \\ \r \n, the rest as \xNN.
std::string Escape(std::string_view bytes);

}  // namespace sim
