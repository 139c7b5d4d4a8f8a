/*
 * Tests that read the satellite lines and the park value from the settings. Every result of
 * ParseTargets starts with the Sun and the Moon, then one geostationary target for each valid
 * satellite line, in the order the lines were given. Invalid lines are dropped and each one adds
 * an error string. ParsePark gives either an azimuth and elevation pair, nothing when the value is
 * empty, or an error.
 */
#include "sky/targets.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using Kind = sky::Target::Kind;

// Empty settings still give the two fixed bodies and no errors.
TEST(ParseTargets, SunAndMoonComeFirstAndAlways) {
  const sky::TargetsResult result = sky::ParseTargets({});
  ASSERT_EQ(result.targets.size(), 2u);
  EXPECT_EQ(result.targets[0].kind, Kind::Sun);
  EXPECT_EQ(result.targets[0].name, "Sun");
  // Moves() is true for the Sun, while geostationary targets below report false.
  EXPECT_TRUE(result.targets[0].Moves());
  EXPECT_EQ(result.targets[1].kind, Kind::Moon);
  EXPECT_EQ(result.targets[1].name, "Moon");
  EXPECT_TRUE(result.errors.empty());
}

// A line is a longitude in degrees East, optionally followed by a name. Leading and trailing
// whitespace is trimmed, and the spaces inside the name are kept.
TEST(ParseTargets, GeoLines) {
  struct Case {
    std::string line;
    // The target's longitude and name, or the line's error.
    std::optional<double> longitudeDeg;
    std::string nameOrError;
  };
  // Without a name the longitude is printed with one decimal and E or W, so -0.04 rounds to "0.0
  // E" with no sign and -179.96 becomes "180.0 W".
  const std::vector<Case> cases = {
      {"19.2 Astra 1KR", 19.2, "Astra 1KR"},
      {"-30   Hispasat 30W-6  ", -30, "Hispasat 30W-6"},
      {"13.0\tHot Bird", 13, "Hot Bird"},
      {"1e1 Ten", 10, "Ten"},
      {"-180 Date line", -180, "Date line"},
      // Named by the longitude.
      {"25.9", 25.9, "25.9 E"},
      {"-30", -30, "30.0 W"},
      {"  -30  ", -30, "30.0 W"},
      {"0", 0, "0.0 E"},
      {"-0.04", -0.04, "0.0 E"},
      {"-0.06", -0.06, "0.1 W"},
      {"180", 180, "180.0 E"},
      {"-179.96", -179.96, "180.0 W"},
      // Wrong lines.
      {"200 X", std::nullopt, "[geo]=200 X: longitude not between -180 and 180"},
      {"-180.1", std::nullopt, "[geo]=-180.1: longitude not between -180 and 180"},
      {"1e999 Far", std::nullopt, "[geo]=1e999 Far: longitude not between -180 and 180"},
      {"Astra 19.2", std::nullopt,
       "[geo]=Astra 19.2: not a longitude in degrees East, then a name"},
      {"25.9E", std::nullopt, "[geo]=25.9E: not a longitude in degrees East, then a name"},
      {"19,2 Astra", std::nullopt,
       "[geo]=19,2 Astra: not a longitude in degrees East, then a name"},
      {"+", std::nullopt, "[geo]=+: not a longitude in degrees East, then a name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    TSkySettings keys;
    keys.Geo = {c.line};
    const sky::TargetsResult result = sky::ParseTargets(keys);
    if (c.longitudeDeg) {
      // Index 2 is the first slot after the Sun and the Moon.
      ASSERT_EQ(result.targets.size(), 3u);
      EXPECT_TRUE(result.errors.empty());
      const sky::Target& target = result.targets[2];
      EXPECT_EQ(target.kind, Kind::Geostationary);
      EXPECT_FALSE(target.Moves());
      EXPECT_EQ(target.geoLongitudeDeg, *c.longitudeDeg);
      EXPECT_EQ(target.name, c.nameOrError);
    } else {
      EXPECT_EQ(result.targets.size(), 2u);
      ASSERT_EQ(result.errors.size(), 1u);
      EXPECT_EQ(result.errors[0], c.nameOrError);
    }
  }
}

// Of the five lines, "x" and "200 Y" fail, so three targets follow the fixed two, and the errors
// appear in line order.
TEST(ParseTargets, BadLinesAreLeftOutAndTheRestKeepTheirOrder) {
  TSkySettings keys;
  keys.Geo = {"19.2 Astra", "x", "-30", "200 Y", "13 Hot Bird"};
  const sky::TargetsResult result = sky::ParseTargets(keys);
  ASSERT_EQ(result.targets.size(), 5u);
  EXPECT_EQ(result.targets[2].name, "Astra");
  EXPECT_EQ(result.targets[3].name, "30.0 W");
  EXPECT_EQ(result.targets[4].name, "Hot Bird");
  ASSERT_EQ(result.errors.size(), 2u);
  // rfind with position 0 is a starts-with test, checking only the prefix that names the line.
  EXPECT_EQ(result.errors[0].rfind("[geo]=x: ", 0), 0u);
  EXPECT_EQ(result.errors[1].rfind("[geo]=200 Y: ", 0), 0u);
}

TEST(ParseTargets, ManyLines) {
  TSkySettings keys;
  // Longitudes run from -150 to 147 in steps of 3, all within range, so 2 + 100 targets are
  // expected and the last is 147.
  for (int i = 0; i < 100; ++i) keys.Geo.push_back(std::to_string(i * 3 - 150) + " Sat");
  const sky::TargetsResult result = sky::ParseTargets(keys);
  ASSERT_EQ(result.targets.size(), 102u);
  EXPECT_EQ(result.targets.back().geoLongitudeDeg, 147);
  EXPECT_TRUE(result.errors.empty());
}

TEST(ParsePark, Values) {
  struct Case {
    std::string value;
    std::optional<sky::AzEl> park;
    std::string error;
  };
  const std::string notTwo = ": not two numbers, azimuth and elevation";
  // The value takes two numbers separated by whitespace or by a single comma, with optional spaces
  // around it. There is no range check. Overflow gets its own message, apart from the general form
  // error.
  const std::vector<Case> cases = {
      {"", std::nullopt, ""},
      {"180 45", sky::AzEl{180, 45}, ""},
      {"180,45", sky::AzEl{180, 45}, ""},
      {"180 , 45", sky::AzEl{180, 45}, ""},
      {"  -10.5\t5  ", sky::AzEl{-10.5, 5}, ""},
      {"1e2 -3", sky::AzEl{100, -3}, ""},
      // Numbers as written: no range check.
      {"400 -95", sky::AzEl{400, -95}, ""},
      {"180", std::nullopt, "[park]=180" + notTwo},
      {"180 45 0", std::nullopt, "[park]=180 45 0" + notTwo},
      {"180,,45", std::nullopt, "[park]=180,,45" + notTwo},
      {"180 45x", std::nullopt, "[park]=180 45x" + notTwo},
      {"180;45", std::nullopt, "[park]=180;45" + notTwo},
      {"180-45", std::nullopt, "[park]=180-45" + notTwo},
      {"180,", std::nullopt, "[park]=180," + notTwo},
      {",180 45", std::nullopt, "[park]=,180 45" + notTwo},
      {"south 45", std::nullopt, "[park]=south 45" + notTwo},
      {"1e999 5", std::nullopt, "[park]=1e999 5: a number beyond the double range"},
      {"5 -1e999", std::nullopt, "[park]=5 -1e999: a number beyond the double range"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    TSkySettings keys;
    keys.Park = c.value;
    const sky::ParkResult result = sky::ParsePark(keys);
    EXPECT_EQ(result.error, c.error);
    // ASSERT stops the loop before reading a park value that is absent.
    ASSERT_EQ(result.park.has_value(), c.park.has_value());
    if (!c.park) continue;
    EXPECT_EQ(result.park->azimuthDeg, c.park->azimuthDeg);
    EXPECT_EQ(result.park->elevationDeg, c.park->elevationDeg);
  }
}

}  // namespace
