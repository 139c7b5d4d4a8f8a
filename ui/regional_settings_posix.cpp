/*
 * POSIX implementation. It reads the decimal separator from the C library's global locale and the
 * local time from localtime_r. TClockFormats owns a Formats object, which holds the locale_t that
 * Reload opens. Time and Date pass %X and %x through it to strftime_l, so they show the time
 * locale as it was at the last Reload.
 */
#include "ui/regional_settings.h"

#include <locale.h>

#include <cstring>

char DecimalSeparator() {
  const std::lconv* conv = std::localeconv();
  if (conv != nullptr && conv->decimal_point != nullptr && std::strlen(conv->decimal_point) == 1) {
    return conv->decimal_point[0];
  }
  return '.';
}

std::tm LocalNow() {
  const std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  return local;
}

// Owns one locale_t and frees it when destroyed. Copying is deleted, so two Formats never free the
// same locale.
struct TClockFormats::Formats {
  explicit Formats(locale_t l) : locale(l) {}
  ~Formats() { freelocale(locale); }
  Formats(const Formats&) = delete;
  Formats& operator=(const Formats&) = delete;

  std::string Format(const char* pattern, const std::tm& when) const {
    char text[128];
    // If the text and its NUL do not fit in 128 bytes, strftime_l returns 0 and the result is
    // empty.
    const std::size_t n = strftime_l(text, sizeof text, pattern, &when, locale);
    return std::string(text, n);
  }

  locale_t locale;
};

TClockFormats::TClockFormats() : TClockFormats("") {}

TClockFormats::TClockFormats(const char* localeName) : localeName_(localeName) {
  Reload();
}

TClockFormats::~TClockFormats() = default;

void TClockFormats::Reload() {
  locale_t fresh = newlocale(LC_TIME_MASK, localeName_.c_str(), nullptr);
  // An unknown locale in the environment falls back to the C formats.
  if (fresh == nullptr) fresh = newlocale(LC_TIME_MASK, "C", nullptr);
  // Replacing formats_ destroys the previous Formats, which frees the old locale only after the
  // new one has been opened.
  formats_ = std::make_unique<Formats>(fresh);
}

// %X and %x: the locale's time with seconds and its short date.
std::string TClockFormats::Time(const std::tm& when) const {
  return formats_->Format("%X", when);
}

std::string TClockFormats::Date(const std::tm& when) const {
  return formats_->Format("%x", when);
}
