#include "receiver/decimal_text.h"

#include <cstddef>

#include "config/number_text.h"

namespace receiver {

std::optional<double> ParseDecimal(std::string_view text) {
  // The number scanner reads exponents and skips leading blanks; neither
  // belongs to this form.
  if (text.empty() || text.find_first_of(" \t\n\v\f\reE") != std::string_view::npos) {
    return std::nullopt;
  }
  const std::optional<ScannedNumber> number = ScanDoublePrefix(text);
  if (!number || number->length != text.size()) return std::nullopt;
  return number->value;
}

}  // namespace receiver
