/*
 * Helpers shared by the sky parsers: blank trimming, strict number scanning on top of
 * ScanDoublePrefix, and the common error text.
 */
#include "sky/text_fields.h"

#include <cstddef>

#include "config/number_text.h"

namespace sky::fields {

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

std::optional<LeadingNumber> ScanLeadingNumber(std::string_view text) {
  // At the very start: the scanner itself would skip blanks first.
  if (text.empty() || IsBlank(text.front())) return std::nullopt;
  const std::optional<ScannedNumber> number = ScanDoublePrefix(text);
  if (!number) return std::nullopt;
  // Slicing at the scanned length leaves whatever follows, blanks or letters, for the caller to
  // judge.
  return LeadingNumber{number->value, text.substr(number->length)};
}

std::optional<double> ScanWholeNumber(std::string_view text) {
  // Blanks are trimmed from both ends first, so the leading-blank rejection inside
  // ScanLeadingNumber does not apply, and any non-empty rest is text other than blanks.
  const std::optional<LeadingNumber> number = ScanLeadingNumber(TrimBlanks(text));
  if (!number || !number->rest.empty()) return std::nullopt;
  return number->value;
}

std::string LineError(std::string_view key, std::string_view value, std::string_view why) {
  std::string text;
  text.reserve(key.size() + value.size() + 2 + why.size());
  text.append(key).append(value).append(": ").append(why);
  return text;
}

}  // namespace sky::fields
