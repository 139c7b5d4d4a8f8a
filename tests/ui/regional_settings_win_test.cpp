// The Windows regional settings, under Wine: the locale's long time and short
// date formats, and the user's decimal separator, which Wine takes from LANG
// (CT_EXPECT_DECIMAL names the one the test's environment should give).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "ui/regional_settings.h"

namespace {

std::tm At(int year, int month, int day, int hour, int minute, int second) {
  std::tm when{};
  when.tm_year = year - 1900;
  when.tm_mon = month - 1;
  when.tm_mday = day;
  when.tm_hour = hour;
  when.tm_min = minute;
  when.tm_sec = second;
  return when;
}

TEST(RegionalSettingsWin, TimeAndDateInTheLocalesFormats) {
  struct Case {
    const char* locale;
    std::tm when;
    const char* time;
    const char* date;
  };
  const Case cases[] = {
      // Windows pads the German day and month to two digits, Wine does not:
      // a date where both have two digits reads the same on either.
      {"de-DE", At(2026, 12, 11, 9, 5, 4), "09:05:04", "11.12.2026"},
      {"en-GB", At(2026, 3, 7, 21, 5, 4), "21:05:04", "07/03/2026"},
      // A 12-hour clock: no leading zero, the designator after a blank.
      {"en-US", At(2026, 3, 7, 21, 5, 4), "9:05:04 PM", "3/7/2026"},
      {"en-US", At(2026, 12, 31, 0, 0, 59), "12:00:59 AM", "12/31/2026"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    const TClockFormats formats(c.locale);
    EXPECT_EQ(formats.Time(c.when), c.time);
    EXPECT_EQ(formats.Date(c.when), c.date);
  }
}

TEST(RegionalSettingsWin, UsersDecimalSeparator) {
  const char* expected = std::getenv("CT_EXPECT_DECIMAL");
  ASSERT_NE(expected, nullptr);
  EXPECT_EQ(DecimalSeparator(), expected[0]);
}

TEST(RegionalSettingsWin, LocalNowIsAPlausibleTime) {
  const std::tm now = LocalNow();
  EXPECT_GE(now.tm_year + 1900, 2024);
  EXPECT_LT(now.tm_mon, 12);
  EXPECT_GE(now.tm_mday, 1);
  EXPECT_LT(now.tm_hour, 24);
  // And the user's own formats give a text at all.
  const TClockFormats user;
  EXPECT_FALSE(user.Time(now).empty());
  EXPECT_FALSE(user.Date(now).empty());
}

}  // namespace
