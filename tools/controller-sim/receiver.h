#pragma once

#include <cstddef>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <variant>

#include "sky/positions.h"
#include "sky/station.h"
#include "sky/targets.h"

// The simulated receiver without any I/O: a signal somewhere in the sky, seen
// through the beam of a dish on the board's rotors, and the part of Hamlib's
// network rig protocol (rigctld's) that reads its strength. Qt-free.
namespace sim {

struct ReceiverSettings {
  double beamDeg = 3;  // half-power full width of the beam, > 0
  // Where the rotors' zeros really are on the sky: pointed at rotor angles
  // (az, el), the dish looks at (az + azimuthReferenceDeg, el +
  // elevationReferenceDeg). The tool has to find these by peaking on a signal.
  double azimuthReferenceDeg = 180;
  double elevationReferenceDeg = 0;
  double peakDb = -40;   // the strength on the signal, noise aside
  double floorDb = -75;  // what is left far off it: the nulls and sidelobes sink into this
  double noiseDb = 0.5;  // standard deviation of the noise added in dB; 0: none
  unsigned seed = 1;     // of the noise
  bool wholeDb = true;   // strengths rounded to whole dB, as rigctld's integer level
};

// A sky target (the Sun, the Moon, a geostationary satellite) as seen from a
// station; it moves with the time of each reading.
struct TrackedSource {
  sky::Target target;
  sky::Station station;
};

// Where the signal comes from: a fixed azimuth and elevation, or a target.
using SignalSource = std::variant<sky::AzEl, TrackedSource>;

sky::AzEl SourcePosition(const SignalSource& source, sky::Utc utc);

// The angle between two directions on the sky, in degrees from 0 to 180.
// Elevations above 90 are over the top (the other side of the zenith), as a
// mount turned that far would point.
double AngleBetweenDeg(sky::AzEl a, sky::AzEl b);

// Gain of a uniformly lit circular dish `offDeg` from the beam's centre,
// relative to the centre (1 there): (2 J1(u) / u)^2, u scaled so that the gain
// is one half at offDeg = beamDeg / 2.
double BeamGain(double offDeg, double beamDeg);

// The strength in dB `offDeg` from the beam's centre, without noise: the beam's
// gain applied to peakDb, the floor added as power.
double StrengthDb(double offDeg, const ReceiverSettings& settings);

class Receiver {
 public:
  Receiver(ReceiverSettings settings, SignalSource source);

  // Where the dish looks with the rotors at these angles.
  sky::AzEl Pointing(double rotorAzimuthDeg, double rotorElevationDeg) const;

  // One reading with the rotors at these angles at `utc`: noise drawn anew each
  // time, rounded as the settings say.
  double Strength(double rotorAzimuthDeg, double rotorElevationDeg, sky::Utc utc);

  const ReceiverSettings& Settings() const { return settings_; }

 private:
  ReceiverSettings settings_;
  SignalSource source_;
  std::mt19937 random_;
  std::normal_distribution<double> noise_;
};

// ---- rigctld's protocol ----------------------------------------------------

// Longest request line, its line end not counted. Hamlib's own requests are a
// few dozen bytes; anything longer is garbage and is not held.
inline constexpr size_t kMaxRigctlLine = 256;

// rigctld's answers for a command it does not have (RIG_ENAVAIL) and for a
// line it cannot take (RIG_EINVAL).
inline constexpr std::string_view kRigctlNotAvailable = "RPRT -11\n";
inline constexpr std::string_view kRigctlInvalid = "RPRT -1\n";

// A strength as the server sends it: a whole number as such ("-41"), anything
// else to two decimals ("-40.37"), never "-0".
std::string FormatStrength(double db);

// One client's side of the conversation: request bytes in, in pieces of any
// size, replies out. "l STRENGTH" or "\get_level STRENGTH" reads the strength,
// "q" or "Q" ends the conversation, anything else is answered "RPRT -11".
// Lines end in LF, a CR before it is dropped; empty lines get no answer.
class RigctlSession {
 public:
  // The replies to the lines `bytes` completes. `strength` is called once for
  // each strength request, when it is met. Nothing more after "q".
  std::string Receive(std::string_view bytes, const std::function<double()>& strength);

  // The client said "q": send what is left and hang up.
  bool Quit() const { return quit_; }

 private:
  std::string HandleLine(std::string_view line, const std::function<double()>& strength);

  std::string line_;
  bool overlong_ = false;  // dropping bytes until the next LF
  bool quit_ = false;
};

}  // namespace sim
