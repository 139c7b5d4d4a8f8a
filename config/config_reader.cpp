#include "config/config_reader.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <optional>
#include <streambuf>

#include "config/number_text.h"

namespace {

constexpr std::size_t kLineBufferSize = 120;  // 119 characters and a NUL
constexpr std::size_t kMaxLineChars = kLineBufferSize - 1;
constexpr int kEndOfText = -1;

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Text-mode view of a binary stream: CR LF becomes LF, a lone CR stays, and
// Ctrl-Z ends the text for good. A read error counts as the end of the text.
class TextReader {
 public:
  explicit TextReader(std::istream& in) : buf_(in.rdbuf()) {}

  int Get() {
    crLf_ = false;
    if (ended_) return kEndOfText;
    const int c = Bump();
    if (c == '\r' && Peek() == '\n') {
      Bump();
      crLf_ = true;
      return '\n';
    }
    return c;
  }

  // Bytes taken so far; once the text has ended, where it ended (a Ctrl-Z is
  // not counted).
  std::size_t Taken() const { return taken_; }
  bool EndedByCtrlZ() const { return ctrlZ_; }
  // Whether the '\n' that Get returned last was a CR LF pair.
  bool LastWasCrLf() const { return crLf_; }

 private:
  int Bump() {
    const int c = Raw(true);
    if (c == kEndOfText) ended_ = true;
    return c;
  }

  int Peek() { return Raw(false); }

  int Raw(bool consume) {
    if (ended_ || buf_ == nullptr) return kEndOfText;
    try {
      using Traits = std::char_traits<char>;
      const Traits::int_type c = consume ? buf_->sbumpc() : buf_->sgetc();
      if (Traits::eq_int_type(c, Traits::eof())) return kEndOfText;
      if (c == 0x1A) {
        ctrlZ_ = ctrlZ_ || consume;
        return kEndOfText;
      }
      if (consume) ++taken_;
      return Traits::to_int_type(Traits::to_char_type(c));
    } catch (...) {
      return kEndOfText;
    }
  }

  std::streambuf* buf_;
  bool ended_ = false;
  std::size_t taken_ = 0;
  bool ctrlZ_ = false;
  bool crLf_ = false;
};

// One line into a fixed 120-byte buffer, with the states of a text stream's
// line read that the loop below depends on.
class LineReader {
 public:
  explicit LineReader(std::istream& in) : text_(in) {}

  bool Failed() const { return failed_; }

  // After a read that met the end of the text, the next read fails at once and
  // leaves the buffer holding the previous line.
  void ReadLine() {
    if (atEnd_) {
      failed_ = true;
      placed_.again = true;
      return;
    }
    placed_ = TConfigLine{};
    placed_.offset = text_.Taken();
    std::size_t count = 0;
    for (;;) {
      const int c = text_.Get();
      if (c == kEndOfText) {
        atEnd_ = true;
        if (count == 0) failed_ = true;
        placed_.end = ConfigLineEnd::EndOfText;
        break;
      }
      if (c == '\n') {
        placed_.end = text_.LastWasCrLf() ? ConfigLineEnd::CrLf : ConfigLineEnd::Lf;
        break;
      }
      if (count == kMaxLineChars) {
        // Too long: the reading ends here, so the character need not be put back.
        failed_ = true;
        placed_.end = ConfigLineEnd::TooLong;
        break;
      }
      buffer_[count++] = static_cast<char>(c);
    }
    buffer_[count] = '\0';
    placed_.length = count;
  }

  // The line as a C string: a NUL read from the file ends it.
  std::string_view Line() const { return std::string_view(buffer_.data()); }

  // Where the line in the buffer lies in the bytes (its key left unset).
  const TConfigLine& Placed() const { return placed_; }

  // Only meaningful once a read has failed.
  void FillEnd(TConfigTrace& trace) const {
    if (placed_.end == ConfigLineEnd::TooLong) {
      trace.end = ConfigTextEnd::TooLongLine;
      trace.textEnd = placed_.offset;
    } else {
      trace.end = text_.EndedByCtrlZ() ? ConfigTextEnd::CtrlZ : ConfigTextEnd::EndOfBytes;
      trace.textEnd = text_.Taken();
    }
  }

 private:
  TextReader text_;
  TConfigLine placed_;
  std::array<char, kLineBufferSize> buffer_{};
  bool failed_ = false;
  bool atEnd_ = false;
};

enum class ValueKind { PortName, Number, Setting, SkyText, SkyList };

struct Key {
  std::string_view text;
  ValueKind kind;
  float TOperatingParameters::*field = nullptr;   // for numbers
  std::string TToolSettings::*setting = nullptr;  // for settings
  std::string TSkySettings::*skyText = nullptr;   // for the sky's texts
};

// Tried in this order on every line.
constexpr auto kKeys = std::to_array<Key>({
    {"[comport]=", ValueKind::PortName},
    {"[aziref]=", ValueKind::Number, &TOperatingParameters::AziReference},
    {"[azimuth]=", ValueKind::Number, &TOperatingParameters::Azimuth},
    {"[elevation]=", ValueKind::Number, &TOperatingParameters::Elevation},
    {"[eleref]=", ValueKind::Number, &TOperatingParameters::EleReference},
    {"[maxrange]=", ValueKind::Number, &TOperatingParameters::MaxRange},
    {"[rotctld]=", ValueKind::Setting, nullptr, &TToolSettings::Rotctld},
    {"[receiver]=", ValueKind::Setting, nullptr, &TToolSettings::Receiver},
    {"[beam]=", ValueKind::Setting, nullptr, &TToolSettings::Beam},
    {"[dwell]=", ValueKind::Setting, nullptr, &TToolSettings::Dwell},
    {"[latitude]=", ValueKind::SkyText, nullptr, nullptr, &TSkySettings::Latitude},
    {"[longitude]=", ValueKind::SkyText, nullptr, nullptr, &TSkySettings::Longitude},
    {"[height]=", ValueKind::SkyText, nullptr, nullptr, &TSkySettings::Height},
    {"[locator]=", ValueKind::SkyText, nullptr, nullptr, &TSkySettings::Locator},
    {"[park]=", ValueKind::SkyText, nullptr, nullptr, &TSkySettings::Park},
    {"[geo]=", ValueKind::SkyList},
});

char ToLowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// "%s": the first run of non-blank characters; "" when there is none.
std::string_view ScanWord(std::string_view value) {
  std::size_t begin = 0;
  while (begin < value.size() && IsSpace(value[begin])) ++begin;
  std::size_t end = begin;
  while (end < value.size() && !IsSpace(value[end])) ++end;
  return value.substr(begin, end - begin);
}

// The whole value with the blanks around it dropped (a CR-only line end is
// white space too).
std::string_view Trimmed(std::string_view value) {
  while (!value.empty() && IsSpace(value.front())) value.remove_prefix(1);
  while (!value.empty() && IsSpace(value.back())) value.remove_suffix(1);
  return value;
}

// The port name, cut to what the field holds. Returns whether there was one.
bool ScanPortName(std::string_view value, TOperatingParameters& params) {
  const std::string_view name = ScanWord(value);
  if (name.empty()) return false;
  // An over-long name is cut rather than ignored: the controller's port names
  // are short, so the first 39 characters are the best guess we have.
  const std::size_t length = std::min(name.size(), TOperatingParameters::ComPortSize - 1);
  std::fill(std::begin(params.ComPort), std::end(params.ComPort), '\0');
  std::copy_n(name.data(), length, params.ComPort);
  return true;
}

// Returns the key that took a value from the line, "" when none did.
std::string_view HandleLine(std::string_view line, TOperatingParameters& params,
                            TToolSettings* settings) {
  std::string lower(line);
  std::transform(lower.begin(), lower.end(), lower.begin(), ToLowerAscii);
  std::string_view set;
  for (const Key& key : kKeys) {
    if (lower.find(key.text) == std::string::npos) continue;
    // The scan format anchors the key at the first column, in lower case.
    if (line.substr(0, key.text.size()) != key.text) continue;
    const std::string_view value = line.substr(key.text.size());
    if (key.kind == ValueKind::PortName) {
      if (ScanPortName(value, params)) set = key.text;
    } else if (key.kind == ValueKind::Setting) {
      const std::string_view word = ScanWord(value);
      if (settings != nullptr && !word.empty()) {
        settings->*key.setting = word;
        set = key.text;
      }
    } else if (key.kind == ValueKind::SkyText || key.kind == ValueKind::SkyList) {
      const std::string_view text = Trimmed(value);
      if (settings == nullptr || text.empty()) continue;
      if (key.kind == ValueKind::SkyList) {
        settings->Sky.Geo.emplace_back(text);
      } else {
        settings->Sky.*key.skyText = text;
      }
      set = key.text;
    } else if (const std::optional<float> number = ScanFloat(value)) {
      params.*key.field = *number;
      set = key.text;
    }
  }
  return set;
}

}  // namespace

void ReadConfig(std::istream& in, TOperatingParameters& params, TToolSettings* settings,
                TConfigTrace* trace) {
  try {
    if (!in) return;
    LineReader reader(in);
    while (!reader.Failed()) {
      reader.ReadLine();
      // Handled even when this read failed; the loop only ends before the next.
      const std::string_view key = HandleLine(reader.Line(), params, settings);
      if (trace != nullptr) {
        TConfigLine& line = trace->lines.emplace_back(reader.Placed());
        line.key = key;
      }
    }
    if (trace != nullptr) reader.FillEnd(*trace);
  } catch (...) {
    // Only allocation can throw here; the load is then simply cut short.
  }
}

bool ReadConfigFile(const std::string& path, TOperatingParameters& params,
                    TToolSettings* settings) {
  try {
    // Only a regular file (or a link to one) is read: opening a FIFO would wait
    // for a writer and freeze the window at start, and a device may never end.
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return false;
    std::ifstream file(path, std::ios::in | std::ios::binary);
    if (!file.is_open()) return false;
    ReadConfig(file, params, settings);
    return true;
  } catch (...) {
    return false;
  }
}

std::string MaxRangeLogLine(float maxRange) {
  return "Current maximum range for both rotors:" +
         FormatFixed(static_cast<double>(maxRange), 1, 5) + "\xB0\r";
}
