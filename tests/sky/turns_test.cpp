#include "sky/turns.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(NearestTurn, Cases) {
  struct Case {
    double azimuth;
    double current;
    double expected;
  };
  const std::vector<Case> cases = {
      {10, 10, 10},
      {10, 725, 730},
      {10, -400, -350},
      {350, 5, -10},
      {5, 350, 365},
      {0, 359.75, 360},
      {359.75, 0, -0.25},
      {370, 0, 10},
      {-90, 0, -90},
      {720, 0, 0},
      // Half a turn away both ways: the larger.
      {10, 190, 370},
      {10, -170, 10},
      {190, 10, 190},
      {0, 180, 360},
      {0, -180, 0},
      {0, 540, 720},
      // Far out.
      {45, 1e6, 1000125},
      {45, -1e6, -1000035},
      // No current position: the azimuth as it is.
      {123.5, kNaN, 123.5},
      {123.5, kInf, 123.5},
      {123.5, -kInf, 123.5},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sky::NearestTurn(c.azimuth, c.current), c.expected)
        << "azimuth " << c.azimuth << ", current " << c.current;
  }
  EXPECT_TRUE(std::isnan(sky::NearestTurn(kNaN, 10)));
  // Where a turn is below the doubles' resolution it still ends, near `current`.
  EXPECT_NEAR(sky::NearestTurn(45, 1e20), 1e20, 1e20 * 1e-15);
}

TEST(NearestTurn, AlwaysTheSameDirectionWithinHalfATurn) {
  // Quarter-degree steps are exact in binary: the results must be too.
  for (double azimuth = -720; azimuth <= 720; azimuth += 45.25) {
    for (double current = -1000; current <= 1000; current += 7.75) {
      const double result = sky::NearestTurn(azimuth, current);
      EXPECT_EQ(std::fmod(result - azimuth, 360), 0) << azimuth << " " << current;
      EXPECT_GT(result - current, -180) << azimuth << " " << current;
      EXPECT_LE(result - current, 180) << azimuth << " " << current;
    }
  }
}

TEST(MovedBy, Cases) {
  struct Case {
    double sentAz, sentEl, nowAz, nowEl, threshold;
    bool moved;
  };
  const std::vector<Case> cases = {
      {100, 10, 100, 10, 0.5, false},
      // Across North, both ways.
      {359.95, 10, 0.02, 10, 0.1, false},
      {359.95, 10, 0.02, 10, 0.05, true},
      {0.02, 10, 359.95, 10, 0.1, false},
      {0.02, 10, 359.95, 10, 0.05, true},
      // Exactly the threshold is a move.
      {359.75, 0, 0.25, 0, 0.5, true},
      {359.75, 0, 0.25, 0, 0.625, false},
      {100, 10, 100, 10.5, 0.5, true},
      {100, 10, 100, 9.5, 0.5, true},
      {100, 10, 100, 10.25, 0.5, false},
      {100, 10, 100.5, 10, 0.5, true},
      {100, 10, 99.5, 10, 0.5, true},
      // Azimuths on other turns.
      {10, 0, 370, 0, 0.5, false},
      {-350, 0, 10, 0, 0.5, false},
      {725, 0, 5.25, 0, 0.5, false},
      {725, 0, 4.5, 0, 0.5, true},
      {180, 0, 0, 0, 0.5, true},
      {0, 0, 180, 0, 179, true},
      // Nothing finite to compare: moved.
      {kNaN, 0, 10, 0, 1, true},
      {10, 0, 10, kNaN, 1, true},
      {10, 0, kInf, 0, 1, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sky::MovedBy(c.sentAz, c.sentEl, c.nowAz, c.nowEl, c.threshold), c.moved)
        << "sent " << c.sentAz << "/" << c.sentEl << ", now " << c.nowAz << "/" << c.nowEl
        << ", threshold " << c.threshold;
  }
}

}  // namespace
