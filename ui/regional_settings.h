#pragma once

#include <clocale>
#include <ctime>
#include <string>

// What the operator's locale says about numbers, time and date.

// The decimal separator of the process's numeric locale; '.' when it is not a
// single byte.
char DecimalSeparator();

// The locale's time (%X: hours, minutes, seconds, no zone) and short date (%x)
// formats, taken from the environment (LC_ALL, LC_TIME, LANG) when built and on
// Reload().
class TClockFormats {
 public:
  TClockFormats();
  // Uses the named locale instead of the environment's (for tests).
  explicit TClockFormats(const char* localeName);
  ~TClockFormats();
  TClockFormats(const TClockFormats&) = delete;
  TClockFormats& operator=(const TClockFormats&) = delete;

  void Reload();
  std::string Time(const std::tm& when) const;
  std::string Date(const std::tm& when) const;

 private:
  std::string Format(const char* pattern, const std::tm& when) const;

  std::string localeName_;
  locale_t locale_ = nullptr;
};
