#include "sky/text_fields.h"

#include <cstddef>

#include "config/number_text.h"

namespace sky::fields {
namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

std::size_t SkipDigits(std::string_view text, std::size_t at) {
  while (at < text.size() && IsDigit(text[at])) ++at;
  return at;
}

}  // namespace

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

std::optional<LeadingNumber> ScanLeadingNumber(std::string_view text) {
  // Finds where the number ends; ScanDouble reads the same form, locale-free,
  // but does not say how much of the text it took.
  std::size_t end = 0;
  if (end < text.size() && (text[end] == '+' || text[end] == '-')) ++end;
  const std::size_t integerStart = end;
  end = SkipDigits(text, end);
  std::size_t digits = end - integerStart;
  if (end < text.size() && text[end] == '.') {
    const std::size_t fractionStart = end + 1;
    end = SkipDigits(text, fractionStart);
    digits += end - fractionStart;
  }
  if (digits == 0) return std::nullopt;
  if (end < text.size() && (text[end] == 'e' || text[end] == 'E')) {
    std::size_t exponent = end + 1;
    if (exponent < text.size() && (text[exponent] == '+' || text[exponent] == '-')) ++exponent;
    const std::size_t exponentEnd = SkipDigits(text, exponent);
    // An 'e' without digits is no exponent: the number ends before it.
    if (exponentEnd > exponent) end = exponentEnd;
  }
  const std::optional<double> value = ScanDouble(text.substr(0, end));
  if (!value) return std::nullopt;
  return LeadingNumber{*value, text.substr(end)};
}

std::optional<double> ScanWholeNumber(std::string_view text) {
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
