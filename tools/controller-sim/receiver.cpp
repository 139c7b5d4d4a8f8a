/*
 * Simulates a dish receiver's signal reading and a small rigctld-style request parser.
 * Receiver::Strength maps rotor angles through the reference offsets to a sky direction and
 * measures the angle to the source's position at the given time. It turns that angle into dB
 * through the circular-dish beam pattern plus a noise floor, then adds seeded Gaussian noise and
 * optional rounding. RigctlSession collects bytes across Receive calls into LF-ended lines and
 * hands each one to HandleLine, which calls the strength callback only for a strength request. Its
 * line buffer, overflow flag and quit flag persist between calls.
 */
#include "receiver.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

#include "board.h"

namespace sim {

namespace {

// Where (2 J1(u) / u)^2 falls to one half.
constexpr double kHalfPowerU = 1.616339948310703;

constexpr double Radians(double deg) {
  return deg * std::numbers::pi / 180.0;
}

struct Vector {
  double x, y, z;
};

// Azimuth turns in the horizontal plane and elevation rises above it; an elevation past 90 makes
// cos(el) negative, which flips the horizontal part to the far side of the zenith.
Vector UnitVector(sky::AzEl d) {
  const double az = Radians(d.azimuthDeg);
  const double el = Radians(d.elevationDeg);
  return {std::cos(el) * std::cos(az), std::cos(el) * std::sin(az), std::sin(el)};
}

// Blanks and tabs between words; no word is empty.
std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  size_t at = 0;
  while (at < line.size()) {
    const size_t start = line.find_first_not_of(" \t", at);
    if (start == std::string_view::npos) break;
    // find_first_of gives npos for the last word, and min clips that to the line's end; e.g. "l
    // STRENGTH" yields "l" then "STRENGTH", the double blank skipped by find_first_not_of.
    const size_t end = std::min(line.find_first_of(" \t", start), line.size());
    words.push_back(line.substr(start, end - start));
    at = end;
  }
  return words;
}

}  // namespace

sky::AzEl SourcePosition(const SignalSource& source, sky::Utc utc) {
  // A fixed source ignores utc; otherwise the variant must hold TrackedSource, whose position is
  // recomputed for each time.
  if (const auto* fixed = std::get_if<sky::AzEl>(&source)) return *fixed;
  const auto& tracked = std::get<TrackedSource>(source);
  return sky::TargetPosition(tracked.target, tracked.station, utc).azel;
}

double AngleBetweenDeg(sky::AzEl a, sky::AzEl b) {
  // From the cross and dot products: accurate near 0 and 180 alike, where an
  // arc cosine would lose the small angles a beam of a degree is about.
  const Vector u = UnitVector(a);
  const Vector v = UnitVector(b);
  const double cx = u.y * v.z - u.z * v.y;
  const double cy = u.z * v.x - u.x * v.z;
  const double cz = u.x * v.y - u.y * v.x;
  const double dot = u.x * v.x + u.y * v.y + u.z * v.z;
  // The cross product's length is never negative, so atan2 yields 0 to pi, that is 0 to 180
  // degrees.
  return std::atan2(std::sqrt(cx * cx + cy * cy + cz * cz), dot) * 180.0 / std::numbers::pi;
}

double BeamGain(double offDeg, double beamDeg) {
  // Half the beam width maps to kHalfPowerU: with beamDeg 3, offDeg 1.5 gives u = kHalfPowerU and
  // a gain of one half, and offDeg 0 gives u = 0 and a gain of 1.
  const double u = kHalfPowerU * std::fabs(offDeg) / (beamDeg / 2.0);
  // 2 J1(u) / u = 1 - u^2/8 + u^4/192 - ...; J1(u) / u itself is 0 / 0 at the centre.
  if (u < 1e-4) {
    const double a = 1.0 - u * u / 8.0;
    return a * a;
  }
  const double a = 2.0 * std::cyl_bessel_j(1.0, u) / u;
  return a * a;
}

double StrengthDb(double offDeg, const ReceiverSettings& settings) {
  // Gain scales power, not dB: with peakDb -40 and floorDb -75, the centre sums 1e-4 and 3.2e-8 to
  // about -40.0 dB, and half power gives about -43.0 dB; far off, the floor dominates and the
  // result tends to -75.
  const double signal = std::pow(10.0, settings.peakDb / 10.0) * BeamGain(offDeg, settings.beamDeg);
  const double floor = std::pow(10.0, settings.floorDb / 10.0);
  return 10.0 * std::log10(signal + floor);
}

// std::normal_distribution needs a positive deviation, so 1 is used when noiseDb is 0 or less;
// Strength draws from it only when noiseDb is positive. The seed makes the noise sequence repeat
// from run to run.
Receiver::Receiver(ReceiverSettings settings, SignalSource source)
    : settings_(settings),
      source_(std::move(source)),
      random_(settings.seed),
      noise_(0.0, settings.noiseDb > 0 ? settings.noiseDb : 1.0) {}

sky::AzEl Receiver::Pointing(double rotorAzimuthDeg, double rotorElevationDeg) const {
  // Offsets are added without wrapping: rotor azimuth 10 with reference 180 gives 190, and
  // elevations past 90 are left for AngleBetweenDeg to treat as over the top.
  return {rotorAzimuthDeg + settings_.azimuthReferenceDeg,
          rotorElevationDeg + settings_.elevationReferenceDeg};
}

double Receiver::Strength(double rotorAzimuthDeg, double rotorElevationDeg, sky::Utc utc) {
  const double off =
      AngleBetweenDeg(Pointing(rotorAzimuthDeg, rotorElevationDeg), SourcePosition(source_, utc));
  double db = StrengthDb(off, settings_);
  // Noise is added in dB before rounding, so noisy readings of -40.4 and -39.6 both report -40.
  if (settings_.noiseDb > 0) db += noise_(random_);
  if (settings_.wholeDb) db = std::round(db);
  return db + 0.0;  // -0 becomes +0
}

std::string FormatStrength(double db) {
  // Whole values, such as those rounded under wholeDb, get no decimals; all others get two.
  return FormatAngle(db, db == std::round(db) ? 0 : 2);
}

std::string RigctlSession::Receive(std::string_view bytes,
                                   const std::function<double()>& strength) {
  std::string out;
  for (const char c : bytes) {
    // After "q", every further byte is discarded, in this call and in later ones.
    if (quit_) break;
    if (c == '\n') {
      // The LF that ends an overlong line produces no second reply.
      if (!overlong_) out += HandleLine(line_, strength);
      line_.clear();
      overlong_ = false;
      continue;
    }
    if (overlong_) continue;
    // The check comes before the append, so a line may hold exactly kMaxRigctlLine bytes; the next
    // byte before an LF overflows it.
    if (line_.size() == kMaxRigctlLine) {
      // Answered once, at the moment of overflow; the rest of the line is dropped.
      out += kRigctlInvalid;
      line_.clear();
      overlong_ = true;
      continue;
    }
    line_.push_back(c);
  }
  return out;
}

std::string RigctlSession::HandleLine(std::string_view line,
                                      const std::function<double()>& strength) {
  // Stripping one CR lets CR LF clients be parsed like LF ones.
  if (line.ends_with('\r')) line.remove_suffix(1);
  const std::vector<std::string_view> words = Words(line);
  if (words.empty()) return {};
  if (words[0] == "q" || words[0] == "Q") {
    quit_ = true;
    return {};
  }
  // Exactly two words are required and STRENGTH is compared case-sensitively, so "l STRENGTH x"
  // falls through to RPRT -11.
  if ((words[0] == "l" || words[0] == "\\get_level") && words.size() == 2 &&
      words[1] == "STRENGTH") {
    // The callback is invoked only here, so each strength request takes one fresh reading.
    return FormatStrength(strength()) + "\n";
  }
  return std::string(kRigctlNotAvailable);
}

}  // namespace sim
