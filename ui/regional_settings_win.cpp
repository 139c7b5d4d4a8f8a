#include "ui/regional_settings.h"

#include <windows.h>

namespace {

// The text in the ANSI code page, which QString::fromLocal8Bit reads on Windows.
std::string Narrow(const wchar_t* text, int length) {
  if (length <= 0) return {};
  const int n = ::WideCharToMultiByte(CP_ACP, 0, text, length, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) ::WideCharToMultiByte(CP_ACP, 0, text, length, out.data(), n, nullptr, nullptr);
  return out;
}

SYSTEMTIME ToSystemTime(const std::tm& when) {
  SYSTEMTIME st{};
  st.wYear = static_cast<WORD>(when.tm_year + 1900);
  st.wMonth = static_cast<WORD>(when.tm_mon + 1);
  st.wDayOfWeek = static_cast<WORD>(when.tm_wday);
  st.wDay = static_cast<WORD>(when.tm_mday);
  st.wHour = static_cast<WORD>(when.tm_hour);
  st.wMinute = static_cast<WORD>(when.tm_min);
  st.wSecond = static_cast<WORD>(when.tm_sec);
  return st;
}

}  // namespace

// LOCALE_NAME_USER_DEFAULT reads the user's settings as they are now, so the
// separator follows a change made while the tool runs.
char DecimalSeparator() {
  wchar_t separator[8] = {};
  const int n = ::GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_SDECIMAL, separator, 8);
  // n counts the terminating NUL.
  if (n < 2) return '.';
  const std::string bytes = Narrow(separator, n - 1);
  return bytes.size() == 1 ? bytes[0] : '.';
}

// Windows' own local time, as the clock in the task bar shows it.
std::tm LocalNow() {
  SYSTEMTIME st{};
  ::GetLocalTime(&st);
  std::tm local{};
  local.tm_year = st.wYear - 1900;
  local.tm_mon = st.wMonth - 1;
  local.tm_mday = st.wDay;
  local.tm_wday = st.wDayOfWeek;
  local.tm_hour = st.wHour;
  local.tm_min = st.wMinute;
  local.tm_sec = st.wSecond;
  local.tm_isdst = -1;
  return local;
}

// Only the locale's name is kept: Windows formats from the user's settings as
// they are at each call.
struct TClockFormats::Formats {
  std::wstring name;  // empty: the user's own settings

  LPCWSTR Locale() const { return name.empty() ? LOCALE_NAME_USER_DEFAULT : name.c_str(); }
};

TClockFormats::TClockFormats() : TClockFormats("") {}

TClockFormats::TClockFormats(const char* localeName) : localeName_(localeName) {
  Reload();
}

TClockFormats::~TClockFormats() = default;

void TClockFormats::Reload() {
  auto fresh = std::make_unique<Formats>();
  fresh->name.assign(localeName_.begin(), localeName_.end());
  formats_ = std::move(fresh);
}

// Without a format of our own, the calls use the locale's long time format
// (hours, minutes, seconds, its separator and designators) and, with
// DATE_SHORTDATE, its short date format.
std::string TClockFormats::Time(const std::tm& when) const {
  const SYSTEMTIME st = ToSystemTime(when);
  wchar_t text[128];
  const int n = ::GetTimeFormatEx(formats_->Locale(), 0, &st, nullptr, text, 128);
  return Narrow(text, n - 1);
}

std::string TClockFormats::Date(const std::tm& when) const {
  const SYSTEMTIME st = ToSystemTime(when);
  wchar_t text[128];
  const int n =
      ::GetDateFormatEx(formats_->Locale(), DATE_SHORTDATE, &st, nullptr, text, 128, nullptr);
  return Narrow(text, n - 1);
}
