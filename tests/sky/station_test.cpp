/*
 * Tests that turn the station keys (latitude, longitude, height, locator) into a station or an
 * error, that work out the centre of a grid locator, and that format a station as text. Each table
 * row runs through the real function and is compared field by field. An empty error string goes
 * with a parsed station, and an empty station goes with a message naming the first bad key and its
 * value.
 */
#include "sky/station.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// One row of the parse table: the keys as read, and either the station expected or the exact error
// text.
struct StationCase {
  TSkySettings keys;
  // The station expected, or none with `error`.
  std::optional<sky::Station> station;
  std::string error;
};

// Builds settings with only the four position keys set, so every other key keeps its default.
TSkySettings Keys(std::string latitude, std::string longitude, std::string height,
                  std::string locator) {
  TSkySettings keys;
  keys.Latitude = std::move(latitude);
  keys.Longitude = std::move(longitude);
  keys.Height = std::move(height);
  keys.Locator = std::move(locator);
  return keys;
}

// Height defaults to 0 and locator to empty, matching what a parse with an empty height and no
// locator is expected to give.
sky::Station At(double lat, double lon, double height = 0, std::string locator = "") {
  return {lat, lon, height, std::move(locator)};
}

TEST(ParseStation, KeysAndTheirErrors) {
  // Centre of JO62qm: O gives 50 and the digit 2 gives 52 degrees, then subsquare m (index 12 of
  // 24) plus half a step gives 12.5/24. Longitude comes from J (0), the digit 6 (12 degrees) and q
  // (index 16, steps of 2/24 degree) plus half, which is 16.5/12, about 13.375.
  const double jo62qmLat = 52 + 12.5 / 24;
  const double jo62qmLon = 12 + 16.5 / 12;
  // Precedence, as the rows show: a full latitude and longitude pair wins and the locator is
  // ignored, even an invalid one. Without a full pair the locator supplies both coordinates and
  // any lone latitude or longitude is dropped. With no pair and no locator the height is never
  // checked. Ranges are inclusive, and keys are checked in the order latitude, longitude, height.
  const std::vector<StationCase> cases = {
      // No position at all is no error, a height alone included.
      {Keys("", "", "", ""), std::nullopt, ""},
      {Keys("", "", "34", ""), std::nullopt, ""},
      {Keys("", "", "tall", ""), std::nullopt, ""},
      // Latitude and longitude.
      {Keys("52.52", "13.405", "34", ""), At(52.52, 13.405, 34), ""},
      {Keys("-33.8688", "151.2093", "", ""), At(-33.8688, 151.2093), ""},
      {Keys("90", "-180", "-500", ""), At(90, -180, -500), ""},
      {Keys("-90", "180", "10000", ""), At(-90, 180, 10000), ""},
      {Keys("+45.5", "-.5", "1e3", ""), At(45.5, -0.5, 1000), ""},
      {Keys("5.", "0", "0.0", ""), At(5, 0), ""},
      {Keys(" 10\t", "\t20 ", " 30 ", ""), At(10, 20, 30), ""},
      // They win over a locator, which is then not looked at.
      {Keys("52.52", "13.405", "", "JO62qm"), At(52.52, 13.405), ""},
      {Keys("52.52", "13.405", "", "XX"), At(52.52, 13.405), ""},
      // The locator, standing in for a lone latitude or longitude too.
      {Keys("", "", "", "JO62qm"), At(jo62qmLat, jo62qmLon, 0, "JO62qm"), ""},
      {Keys("", "", "34", "jo62QM"), At(jo62qmLat, jo62qmLon, 34, "JO62qm"), ""},
      {Keys("52.52", "", "", "JO62"), At(52.5, 13, 0, "JO62"), ""},
      {Keys("", "abc", "", "JO62"), At(52.5, 13, 0, "JO62"), ""},
      // Out of range.
      {Keys("95", "13", "", ""), std::nullopt, "[latitude]=95: not between -90 and 90"},
      {Keys("-90.0001", "13", "", ""), std::nullopt, "[latitude]=-90.0001: not between -90 and 90"},
      {Keys("52.5", "180.5", "", ""), std::nullopt, "[longitude]=180.5: not between -180 and 180"},
      {Keys("52.5", "-1e999", "", ""), std::nullopt,
       "[longitude]=-1e999: not between -180 and 180"},
      {Keys("52.5", "13", "10000.5", ""), std::nullopt,
       "[height]=10000.5: not between -500 and 10000 metres"},
      {Keys("52.5", "13", "-501", ""), std::nullopt,
       "[height]=-501: not between -500 and 10000 metres"},
      {Keys("", "", "12000", "JO62"), std::nullopt,
       "[height]=12000: not between -500 and 10000 metres"},
      // Not numbers: a comma, trailing characters, words, a bare sign or exponent.
      {Keys("52,5", "13", "", ""), std::nullopt, "[latitude]=52,5: not a number"},
      {Keys("52.5N", "13", "", ""), std::nullopt, "[latitude]=52.5N: not a number"},
      {Keys("52.5 x", "13", "", ""), std::nullopt, "[latitude]=52.5 x: not a number"},
      {Keys("52.5", "13 E", "", ""), std::nullopt, "[longitude]=13 E: not a number"},
      {Keys("52.5", "1e", "", ""), std::nullopt, "[longitude]=1e: not a number"},
      {Keys("-", "13", "", ""), std::nullopt, "[latitude]=-: not a number"},
      {Keys("nan", "13", "", ""), std::nullopt, "[latitude]=nan: not a number"},
      {Keys("0x10", "13", "", ""), std::nullopt, "[latitude]=0x10: not a number"},
      {Keys("52.5", "13", "34m", ""), std::nullopt, "[height]=34m: not a number"},
      // The first wrong line is the one named.
      {Keys("95", "200", "x", ""), std::nullopt, "[latitude]=95: not between -90 and 90"},
      // One of the pair without a locator.
      {Keys("52.5", "", "", ""), std::nullopt, "[latitude]=52.5: no [longitude]= line"},
      {Keys("", "13", "34", ""), std::nullopt, "[longitude]=13: no [latitude]= line"},
      // Locators that are none.
      {Keys("", "", "", "JO6"), std::nullopt,
       "[locator]=JO6: not a locator of 4, 6 or 8 characters"},
      {Keys("", "", "", "JO62q"), std::nullopt,
       "[locator]=JO62q: not a locator of 4, 6 or 8 characters"},
      {Keys("", "", "", "ZZ00"), std::nullopt,
       "[locator]=ZZ00: not a locator (letters A-R, digits, letters A-X, digits)"},
      {Keys("52.5", "", "", "JO62zz"), std::nullopt,
       "[locator]=JO62zz: not a locator (letters A-R, digits, letters A-X, digits)"},
  };
  // The trace carries all four raw values, so a failing row can be found in the table.
  for (const StationCase& c : cases) {
    SCOPED_TRACE("latitude '" + c.keys.Latitude + "' longitude '" + c.keys.Longitude +
                 "' height '" + c.keys.Height + "' locator '" + c.keys.Locator + "'");
    const sky::StationResult result = sky::ParseStation(c.keys);
    EXPECT_EQ(result.error, c.error);
    // ASSERT, not EXPECT: the loop must stop before dereferencing a station that is not there.
    ASSERT_EQ(result.station.has_value(), c.station.has_value());
    if (!c.station) continue;
    EXPECT_DOUBLE_EQ(result.station->latitudeDeg, c.station->latitudeDeg);
    EXPECT_DOUBLE_EQ(result.station->longitudeDeg, c.station->longitudeDeg);
    EXPECT_DOUBLE_EQ(result.station->heightM, c.station->heightM);
    // The stored locator is normalised, upper-case field and lower-case subsquare, as in the
    // jo62QM row.
    EXPECT_EQ(result.station->locator, c.station->locator);
  }
}

// Centres are computed as the square's south-west corner plus half its size: 20 by 10 degrees for
// a field, 2 by 1 for a square, a 24th of those for a subsquare, and a tenth of that for the
// 8-character level.
TEST(LocatorCentre, CentresOfSquares) {
  struct Case {
    std::string locator;
    double latDeg;
    double lonDeg;
  };
  const std::vector<Case> cases = {
      {"JO62", 52.5, 13},
      {"JO62qm", 52 + 12.5 / 24, 12 + 16.5 / 12},
      {"jo62QM", 52 + 12.5 / 24, 12 + 16.5 / 12},
      {"JO62qm12", 52 + 12.0 / 24 + 2.5 / 240, 12 + 16.0 / 12 + 1.5 / 120},
      // The corners of the grid.
      {"AA00", -89.5, -179},
      {"RR99", 89.5, 179},
      {"AA00aa", -90 + 0.5 / 24, -180 + 0.5 / 12},
      {"RR99xx", 90 - 0.5 / 24, 180 - 0.5 / 12},
      {"AA00aa00", -90 + 0.5 / 240, -180 + 0.5 / 120},
      {"rr99XX99", 90 - 0.5 / 240, 180 - 0.5 / 120},
      // Newington, Connecticut: 41.7292 N, 72.7083 W.
      {"FN31pr", 41 + 17.5 / 24, -74 + 15.5 / 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locator);
    const std::optional<sky::LatLon> centre = sky::LocatorCentre(c.locator);
    ASSERT_TRUE(centre.has_value());
    EXPECT_NEAR(centre->latitudeDeg, c.latDeg, 1e-12);
    EXPECT_NEAR(centre->longitudeDeg, c.lonDeg, 1e-12);
  }
  // Checks a computed centre against latitude and longitude written out to four decimals, not
  // against the same formula.
  EXPECT_NEAR(sky::LocatorCentre("FN31pr")->latitudeDeg, 41.7292, 1e-4);
  EXPECT_NEAR(sky::LocatorCentre("FN31pr")->longitudeDeg, -72.7083, 1e-4);

  // Rejected inputs include wrong lengths, letters beyond R or X, a letter where a digit belongs,
  // spaces, a zero in place of O, and a non-ASCII byte.
  for (const char* locator :
       {"", "J", "JO6", "JO62q", "JO62qm1", "JO62qm123", "SA00", "JS00", "JOA2", "JO6A", "JO62ym",
        "JO62qy", "JO62qmA1", "JO62qm1x", " JO62", "JO62 m", "J062", "JO-2", "\xC4O62"}) {
    EXPECT_FALSE(sky::LocatorCentre(locator).has_value()) << "'" << locator << "'";
  }
}

// Latitude and longitude print with four decimals and a hemisphere letter, and the height is
// rounded to whole metres, so 4205.5 gives 4206 and -12.6 gives -13. A station with a locator
// prints the locator first and the coordinates in brackets with single spaces.
TEST(DescribeStation, Texts) {
  struct Case {
    sky::Station station;
    std::string text;
  };
  const std::vector<Case> cases = {
      {At(52.52, 13.405, 34), "52.5200 N  13.4050 E  34 m"},
      {At(-33.8688, -70.5, 0), "33.8688 S  70.5000 W  0 m"},
      {At(0, 0, -0.4), "0.0000 N  0.0000 E  0 m"},
      // What rounds to zero keeps no hemisphere's sign.
      {At(-0.00001, -0.00004, 0), "0.0000 N  0.0000 E  0 m"},
      {At(-90, 180, -12.6), "90.0000 S  180.0000 E  -13 m"},
      {At(19.82071, -155.46809, 4205.5), "19.8207 N  155.4681 W  4206 m"},
      {At(52 + 12.5 / 24, 12 + 16.5 / 12, 34, "JO62qm"), "JO62qm (52.5208 N 13.3750 E) 34 m"},
      {At(-34.5, -59, 25, "GF05"), "GF05 (34.5000 S 59.0000 W) 25 m"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sky::DescribeStation(c.station), c.text);
  }
}

}  // namespace
