#pragma once

#include <istream>
#include <string>
#include <string_view>
#include <vector>

#include "config/operating_parameters.h"

// The station, the targets and the park position of the Sky window: each the
// value of the last line with its key, as written (blanks around it dropped),
// "" when no line gives one. The sky code reads them.
struct TSkySettings {
  std::string Latitude;   // "[latitude]="
  std::string Longitude;  // "[longitude]="
  std::string Height;     // "[height]="
  std::string Locator;    // "[locator]="
  std::string Park;       // "[park]="
  // "[geo]=": every line, in file order.
  std::vector<std::string> Geo;

  bool operator==(const TSkySettings&) const = default;
};

// Settings beyond the operating parameters, read by the same line rules.
struct TToolSettings {
  // "[rotctld]=": where the rotator server listens; "" when no line sets it.
  std::string Rotctld;
  TSkySettings Sky;
};

// Reads params.cfg text from `in` (opened in binary mode: the reader does the
// text-mode translation itself) into `params`. Only lines that begin with one of
// the keys set a value; all other lines are ignored. Never throws.
// `settings`, when given, takes the keys of TToolSettings.
void ReadConfig(std::istream& in, TOperatingParameters& params, TToolSettings* settings = nullptr);

// Opens `path` and reads it as above. A missing or unreadable file leaves
// `params` untouched and is not an error. Returns whether the file was opened.
bool ReadConfigFile(const std::string& path, TOperatingParameters& params,
                    TToolSettings* settings = nullptr);

// The two log lines each load appends, as 8-bit Windows-1252 text (the degree
// sign is the byte 0xB0), each ending in its carriage return.
std::string MaxRangeLogLine(float maxRange);
inline constexpr std::string_view ConfigHintLogLine = "Value can be changed in file params.cfg\r";
