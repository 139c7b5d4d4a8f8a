/*
 * Builds the list of pointable targets and the park position from the settings. ParseTargets
 * starts with the Sun and the Moon, then adds a geostationary target for each valid [geo]= line
 * and collects an error for each bad one. ParsePark reads two numbers from [park]=.
 */
#include "sky/targets.h"

#include <cmath>

#include "config/number_text.h"
#include "sky/text_fields.h"

namespace sky {
namespace {

using fields::IsBlank;
using fields::LineError;
using fields::ScanLeadingNumber;
using fields::TrimBlanks;

constexpr std::string_view kGeoKey = "[geo]=";
constexpr std::string_view kParkKey = "[park]=";

// "25.9 E", "30.0 W": one decimal, a tenth of a degree being how orbital
// slots are named; a longitude that rounds to 0.0 is East.
std::string LongitudeName(double longitudeDeg) {
  const std::string digits = FormatFixed(std::fabs(longitudeDeg), 1, 0);
  // Testing the printed digits rather than the value makes -0.04 print "0.0 E" rather than "0.0
  // W".
  const bool west = longitudeDeg < 0 && digits != "0.0";
  return digits + (west ? " W" : " E");
}

}  // namespace

TargetsResult ParseTargets(const TSkySettings& keys) {
  TargetsResult result;
  result.targets.push_back({Target::Kind::Sun, "Sun", 0});
  result.targets.push_back({Target::Kind::Moon, "Moon", 0});
  for (const std::string& line : keys.Geo) {
    const std::string_view value = TrimBlanks(line);
    const auto number = ScanLeadingNumber(value);
    // The number must end at a blank or at the line's end, so "25.9E Sat" is an error rather than
    // 25.9.
    if (!number || (!number->rest.empty() && !IsBlank(number->rest.front()))) {
      result.errors.push_back(
          LineError(kGeoKey, value, "not a longitude in degrees East, then a name"));
      continue;
    }
    // An overflowing number arrives as infinite and fails this test.
    if (!(number->value >= -180 && number->value <= 180)) {
      result.errors.push_back(LineError(kGeoKey, value, "longitude not between -180 and 180"));
      continue;
    }
    std::string name(TrimBlanks(number->rest));
    if (name.empty()) name = LongitudeName(number->value);
    result.targets.push_back({Target::Kind::Geostationary, std::move(name), number->value});
  }
  return result;
}

ParkResult ParsePark(const TSkySettings& keys) {
  const std::string_view value = TrimBlanks(keys.Park);
  if (value.empty()) return {};
  const ParkResult wrong{std::nullopt,
                         LineError(kParkKey, value, "not two numbers, azimuth and elevation")};

  const auto azimuth = ScanLeadingNumber(value);
  if (!azimuth) return wrong;
  // Between the two numbers: blanks, or a comma with blanks or none around it.
  std::string_view rest = azimuth->rest;
  // The trimmed rest must be shorter than before, so a separator is required: "10 20" and "10,20"
  // pass, while "10" and "10x20" do not.
  const std::size_t before = rest.size();
  rest = TrimBlanks(rest);
  if (!rest.empty() && rest.front() == ',') rest = TrimBlanks(rest.substr(1));
  if (rest.size() == before) return wrong;
  const auto elevation = ScanLeadingNumber(rest);
  // The value was trimmed at both ends, so trailing blanks are already gone and any leftover text
  // is wrong.
  if (!elevation || !elevation->rest.empty()) return wrong;
  if (!std::isfinite(azimuth->value) || !std::isfinite(elevation->value)) {
    return {std::nullopt, LineError(kParkKey, value, "a number beyond the double range")};
  }
  return {AzEl{azimuth->value, elevation->value}, {}};
}

}  // namespace sky
