#pragma once

#include <ctime>
#include <memory>
#include <string>

// What the operator's regional settings say about numbers, time and date. One
// implementation per platform: the C library's locales on POSIX, the user's
// regional settings on Windows.

// The decimal separator of the regional settings; '.' when it is not a single
// byte.
char DecimalSeparator();

// The PC's local time now.
std::tm LocalNow();

// The long time format (hours, minutes, seconds, no zone) and the short date
// format. On POSIX they come from the environment (LC_ALL, LC_TIME, LANG) when
// built and on Reload(); on Windows from the user's regional settings at every
// call, so a change there shows at the next tick without a Reload().
class TClockFormats {
 public:
  TClockFormats();
  // Uses the named locale instead of the operator's (for tests): a POSIX locale
  // name such as "de_DE.UTF-8", or a Windows one such as "de-DE".
  explicit TClockFormats(const char* localeName);
  ~TClockFormats();
  TClockFormats(const TClockFormats&) = delete;
  TClockFormats& operator=(const TClockFormats&) = delete;

  void Reload();
  // Texts in the local 8-bit encoding (QString::fromLocal8Bit reads them).
  std::string Time(const std::tm& when) const;
  std::string Date(const std::tm& when) const;

 private:
  struct Formats;

  std::string localeName_;
  std::unique_ptr<Formats> formats_;
};
