/*
 * Reads the decimal separator from the C library's current locale, and formats times and dates
 * through a locale_t that TClockFormats holds. Construction calls Reload, which opens the named
 * time locale or falls back to the C one. Time and Date pass %X and %x to strftime_l through
 * Format.
 */
#include "ui/regional_settings.h"

#include <locale.h>

#include <cstring>

char DecimalSeparator() {
  const std::lconv* conv = std::localeconv();
  // A separator that takes more than one byte, such as a two-byte UTF-8 character, fails the
  // length test and gives '.'.
  if (conv != nullptr && conv->decimal_point != nullptr && std::strlen(conv->decimal_point) == 1) {
    return conv->decimal_point[0];
  }
  return '.';
}

TClockFormats::TClockFormats() : TClockFormats("") {}

TClockFormats::TClockFormats(const char* localeName) : localeName_(localeName) {
  Reload();
}

TClockFormats::~TClockFormats() {
  if (locale_ != nullptr) freelocale(locale_);
}

void TClockFormats::Reload() {
  locale_t fresh = newlocale(LC_TIME_MASK, localeName_.c_str(), nullptr);
  // An unknown locale in the environment falls back to the C formats.
  if (fresh == nullptr) fresh = newlocale(LC_TIME_MASK, "C", nullptr);
  // The new locale is made before the old one is freed, so the old one is freed only once a
  // replacement exists.
  if (locale_ != nullptr) freelocale(locale_);
  locale_ = fresh;
}

std::string TClockFormats::Time(const std::tm& when) const {
  return Format("%X", when);
}

std::string TClockFormats::Date(const std::tm& when) const {
  return Format("%x", when);
}

std::string TClockFormats::Format(const char* pattern, const std::tm& when) const {
  char text[128];
  // strftime_l returns 0 when the text and its NUL do not fit in 128 bytes, so an overlong result
  // comes back as an empty string.
  const std::size_t n = strftime_l(text, sizeof text, pattern, &when, locale_);
  return std::string(text, n);
}
