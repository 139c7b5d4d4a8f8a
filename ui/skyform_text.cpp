/*
 * Formats numbers for the Sky window's labels, each with the decimal separator from the regional
 * settings in place of '.'.
 */
#include "ui/skyform_text.h"

#include <cmath>
#include <string>

#include "config/number_text.h"
#include "ui/regional_settings.h"

namespace {

QString Fixed(double value, int decimals) {
  std::string text = FormatFixed(value, decimals, 0);
  const char separator = DecimalSeparator();
  for (char& c : text) {
    if (c == '.') c = separator;
  }
  return QString::fromStdString(text);
}

}  // namespace

QString Degrees(double value) {
  return Fixed(value, 2);
}

QString SignedDegrees(double value) {
  // Magnitudes under 0.005 would print as "0.00" or "-0.00" and would take no '+', so they read
  // plain "0.00".
  if (std::abs(value) < 0.005) return Fixed(0, 2);
  const QString text = Fixed(value, 2);
  return text.startsWith(QLatin1Char('-')) ? text : QLatin1Char('+') + text;
}

QString Number(double value) {
  QString text = QString::number(value);
  text.replace(QLatin1Char('.'), QLatin1Char(DecimalSeparator()));
  return text;
}

QString Decibels(double value) {
  // Rounding to tenths first decides the decimals: -53.04 gives -530 tenths, whole, so "-53 dB";
  // 12.34 gives 123, so "12.3 dB".
  const double tenths = std::round(value * 10);
  const bool whole = std::fmod(tenths, 10) == 0;
  // + 0.0: a reading that rounds to zero from below reads "0 dB", not "-0 dB".
  return Fixed(tenths / 10 + 0.0, whole ? 0 : 1) + QStringLiteral(" dB");
}
