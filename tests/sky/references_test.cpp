#include "sky/references.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Each case is checked the other way round too: "Set" with the reference
// found must give the rotor angle back for the target.
double RotorAngle(double wanted, double reference, bool reversed) {
  return reversed ? -(wanted - reference) : wanted - reference;
}

TEST(References, AzimuthTakesTheTurnNearestTheCurrentReference) {
  struct Case {
    const char* name;
    double target;
    double rotor;
    bool reversed;
    double current;
    double expected;
  };
  const std::vector<Case> cases = {
      {"south zero", 164.39, -15.61, false, 180, 180},
      {"south zero, reversed", 164.39, 15.61, true, 180, 180},
      {"a reference near 0 stays near 0", 10, 15, false, 0, -5},
      {"...and near 360 stays near 360", 10, 15, false, 350, 355},
      {"reversed near 360", 10, -15, true, 359, 355},
      {"a negative rotor angle", 90, -200, false, 180, 290},
      {"a rotor angle beyond a turn", 90, 400, false, 0, 50},
      {"the target across north", 359.5, 1, false, 0, -1.5},
      {"half a turn away: the larger", 0, 0, false, 180, 360},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const double reference = sky::AzimuthReferenceFor(c.target, c.rotor, c.reversed, c.current);
    EXPECT_NEAR(reference, c.expected, 1e-9);
    // The same rotor angle, or one whole turns away, which points the same.
    const double back = RotorAngle(c.target, reference, c.reversed) - c.rotor;
    EXPECT_NEAR(std::remainder(back, 360), 0, 1e-9);
  }
}

TEST(References, ElevationIsTheDifferenceAsItStands) {
  struct Case {
    double target;
    double rotor;
    bool reversed;
    double expected;
  };
  const std::vector<Case> cases = {
      {28.86, 28.86, false, 0}, {28.86, -16.14, false, 45},
      {28.86, 16.14, true, 45}, {5, 365, false, -360},  // no turns for the elevation
      {90, -0.0, true, 90},
  };
  for (const Case& c : cases) {
    const double reference = sky::ReferenceFor(c.target, c.rotor, c.reversed);
    EXPECT_DOUBLE_EQ(reference, c.expected);
    EXPECT_DOUBLE_EQ(RotorAngle(c.target, reference, c.reversed), c.rotor + 0.0);
  }
}

}  // namespace
