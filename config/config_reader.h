#pragma once

#include <cstddef>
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
  // "[receiver]=": the rigctld server to read the signal strength from,
  // HOST:PORT or a port on 127.0.0.1; "" when no line sets it.
  std::string Receiver;
  // "[beam]=": the half-power beamwidth in degrees, as written; "" when unset.
  std::string Beam;
  // "[dwell]=": seconds to stay on each point while peaking, as written; ""
  // when unset.
  std::string Dwell;
  TSkySettings Sky;

  bool operator==(const TToolSettings&) const = default;
};

// How a line the reader handled ended.
enum class ConfigLineEnd {
  Lf,
  CrLf,
  EndOfText,  // the end of the bytes or a Ctrl-Z
  TooLong,    // a 120th character: the reading stops in this line
};

// One line as the reader handled it, placed in the bytes it was given. A
// line's characters are its bytes: only a CR LF pair is translated, and that
// is the line end.
struct TConfigLine {
  std::size_t offset = 0;  // its first byte
  std::size_t length = 0;  // its bytes before the line end; of a TooLong line the 119 read
  ConfigLineEnd end = ConfigLineEnd::Lf;
  // The key it set a value for, e.g. "[aziref]="; "" when it set none.
  std::string_view key;
  // The line before, handled once more: the reading loop does that after a
  // last line without a line end.
  bool again = false;
};

// Where the text the reader takes ends.
enum class ConfigTextEnd {
  EndOfBytes,
  CtrlZ,
  TooLongLine,
};

// What one reading went through, for code that edits params.cfg in place and
// must agree with the reader on which line counts.
struct TConfigTrace {
  std::vector<TConfigLine> lines;  // in the order handled
  ConfigTextEnd end = ConfigTextEnd::EndOfBytes;
  // The byte where the text ends: the end of the bytes, the Ctrl-Z, or the
  // first byte of the line too long to read.
  std::size_t textEnd = 0;
};

// Reads params.cfg text from `in` (opened in binary mode: the reader does the
// text-mode translation itself) into `params`. Only lines that begin with one of
// the keys set a value; all other lines are ignored. Never throws.
// `settings`, when given, takes the keys of TToolSettings; `trace`, when given,
// is filled with the lines as handled (an allocation failing there cuts the
// reading short, as it does for the settings).
void ReadConfig(std::istream& in, TOperatingParameters& params, TToolSettings* settings = nullptr,
                TConfigTrace* trace = nullptr);

// Opens `path` and reads it as above. A missing or unreadable file leaves
// `params` untouched and is not an error. Returns whether the file was opened.
bool ReadConfigFile(const std::string& path, TOperatingParameters& params,
                    TToolSettings* settings = nullptr);

// The two log lines each load appends, as 8-bit Windows-1252 text (the degree
// sign is the byte 0xB0), each ending in its carriage return.
std::string MaxRangeLogLine(float maxRange);
inline constexpr std::string_view ConfigHintLogLine = "Value can be changed in file params.cfg\r";
