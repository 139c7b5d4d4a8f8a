#pragma once

#include <optional>
#include <string>
#include <string_view>

// The number fields of the sky's params.cfg lines, read strictly: a number
// must stand alone or be followed by blanks, never by other characters, so
// "52.5N" or "13,4" is no number rather than 52.5 or 13. Private to sky/.
namespace sky::fields {

// The blanks the config reader drops around a value.
bool IsBlank(char c);
std::string_view TrimBlanks(std::string_view text);

struct LeadingNumber {
  double value;           // infinite when beyond the double range
  std::string_view rest;  // what follows the number, untouched
};
// A number at the very start of `text`: an optional sign, decimal digits with
// at most one '.' and at least one digit, an optional exponent. nullopt when
// `text` does not start with one (leading blanks included).
std::optional<LeadingNumber> ScanLeadingNumber(std::string_view text);

// `text` (blanks around it allowed) is one number and nothing else.
std::optional<double> ScanWholeNumber(std::string_view text);

// "<key><value>: <why>", the form of every error text of the sky's lines.
std::string LineError(std::string_view key, std::string_view value, std::string_view why);

}  // namespace sky::fields
