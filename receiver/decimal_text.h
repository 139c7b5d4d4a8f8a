#pragma once

#include <optional>
#include <string_view>

namespace receiver {

// A whole or decimal number and nothing else: an optional sign, then digits
// with at most one decimal point and at least one digit ("-73", "+2", "0.5",
// "5.", ".5"); no blanks, no exponent. Read without the C library's locale.
// Returns nullopt for any other text.
std::optional<double> ParseDecimal(std::string_view text);

}  // namespace receiver
