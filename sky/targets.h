#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/config_reader.h"

// What the Sky window can point at: the Sun, the Moon and the geostationary
// satellites of the [geo]= lines. Qt-free.
namespace sky {

struct Target {
  enum class Kind { Sun, Moon, Geostationary };
  Kind kind = Kind::Sun;
  std::string name;            // "Sun", "Moon", or the [geo]= line's name
  double geoLongitudeDeg = 0;  // East positive, for Geostationary only
  bool Moves() const { return kind != Kind::Geostationary; }
};

struct TargetsResult {
  std::vector<Target> targets;  // Sun, Moon, then each good [geo]= line in file order
  // One per bad [geo]= line, e.g. "[geo]=200 X: longitude not between -180 and 180".
  std::vector<std::string> errors;
};

// "[geo]=LONGITUDE NAME": degrees East (West negative, -180 to 180), then
// blanks and the name (the rest of the line, blanks around it dropped). An
// empty name: the longitude names it, to one decimal with E or W, e.g.
// "[geo]=25.9" is "25.9 E", "[geo]=-30" is "30.0 W" (one that rounds to 0.0 is
// "0.0 E"). Any number of lines; a wrong one is left out with its error text.
TargetsResult ParseTargets(const TSkySettings& keys);

// An azimuth and an elevation, degrees, Earth frame.
struct AzEl {
  double azimuthDeg = 0;
  double elevationDeg = 0;
};

struct ParkResult {
  std::optional<AzEl> park;
  std::string error;  // "[park]=abc: ..." when the key is there but wrong
};
// "[park]=AZIMUTH ELEVATION", two numbers as written (no range check beyond
// finite), separated by blanks or by a comma; nothing else on the line.
ParkResult ParsePark(const TSkySettings& keys);

}  // namespace sky
