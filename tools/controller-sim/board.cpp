#include "board.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <utility>

namespace sim {

namespace {

constexpr std::string_view kCrLf = "\r\n";

std::string EscapeByte(unsigned char c) {
  switch (c) {
    case '\\':
      return "\\\\";
    case '\r':
      return "\\r";
    case '\n':
      return "\\n";
    default:
      break;
  }
  if (c >= 0x20 && c < 0x7F) return std::string(1, static_cast<char>(c));
  char hex[5];
  std::snprintf(hex, sizeof hex, "\\x%02X", c);
  return hex;
}

// "<prefix><what>" CR LF, with `what` escaped and cut short ("...") so that
// the whole reply stays below kMaxReplyLength whatever the sender sent.
std::string ErrorReply(std::string_view prefix, std::string_view what) {
  constexpr std::string_view kCut = "...";
  const size_t room = kMaxReplyLength - 1 - kCrLf.size() - prefix.size();
  std::string text = Escape(what);
  if (text.size() > room) {
    text.clear();
    for (const char c : what) {
      const std::string piece = EscapeByte(static_cast<unsigned char>(c));
      if (text.size() + piece.size() > room - kCut.size()) break;
      text += piece;
    }
    text += kCut;
  }
  return std::string(prefix) + text + std::string(kCrLf);
}

}  // namespace

Board::Board(BoardSettings settings) : settings_(std::move(settings)) {
  azi_.rate = settings_.aziRate;
  ele_.rate = settings_.eleRate;
}

std::string Board::Receive(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    if (c == '\n') continue;  // a terminal program's CR LF counts as CR
    if (c == '\r') {
      if (!overlong_ && !line_.empty()) out += HandleLine(line_);
      line_.clear();
      overlong_ = false;
      continue;
    }
    if (overlong_) continue;
    if (line_.size() == kMaxLineLength) {
      // Reply once, at the moment of overflow, and drop the rest of the line.
      out += "ERR line too long\r\n";
      line_.clear();
      overlong_ = true;
      continue;
    }
    line_.push_back(c);
  }
  return out;
}

std::string Board::HandleLine(std::string_view line) {
  if (line == "-v") return std::string(kVersionText) + std::string(kCrLf);

  Axis* axis = nullptr;
  if (line.starts_with("azi")) axis = &azi_;
  if (line.starts_with("ele")) axis = &ele_;
  if (axis == nullptr) return ErrorReply("ERR unknown command: ", line);

  const std::optional<double> angle = ParseAngle(line.substr(3));
  if (!angle) return ErrorReply("ERR bad angle: ", line);
  if (std::fabs(*angle) >= kAngleLimit) return ErrorReply("ERR out of range: ", line);
  SetTarget(*axis, *angle);
  return "OK " + std::string(line.substr(0, 3)) + " target " + FormatAngle(*angle, 2) +
         std::string(kCrLf);
}

void Board::SetTarget(Axis& axis, double target) {
  // Report cadence runs from the start of a move; a retarget mid-move keeps it.
  if (!Moving()) sinceReport_ = Duration::zero();
  axis.target = target + 0.0;  // -0 becomes +0
  // Even a target the rotor already sits on is confirmed by an arrival line.
  axis.moving = true;
}

std::string Board::Step(Axis& axis, std::string_view name, double seconds) {
  if (!axis.moving) return {};
  const double left = axis.target - axis.position;
  // The slack keeps rounding in the summed steps from costing an extra tick.
  const double reach = axis.rate * seconds;
  if (std::fabs(left) > reach + 1e-9) {
    axis.position += std::copysign(reach, left);
    return {};
  }
  axis.position = axis.target;
  axis.moving = false;
  return std::string(name) + " arrived " + FormatAngle(axis.position, 1) + std::string(kCrLf);
}

std::string Board::Advance(Duration elapsed) {
  if (elapsed < Duration::zero()) elapsed = Duration::zero();
  const double seconds = std::chrono::duration<double>(elapsed).count();

  std::string out = Step(azi_, "AZ", seconds);
  out += Step(ele_, "EL", seconds);

  if (Moving()) {
    sinceReport_ += elapsed;
    if (settings_.reportEvery > Duration::zero() && sinceReport_ >= settings_.reportEvery) {
      out += "AZ " + FormatAngle(azi_.position, 1) + " EL " + FormatAngle(ele_.position, 1) +
             std::string(kCrLf);
      sinceReport_ -= settings_.reportEvery;
      // After a stall, start the cadence afresh instead of catching up.
      if (sinceReport_ >= settings_.reportEvery) sinceReport_ = Duration::zero();
    }
  } else {
    sinceReport_ = Duration::zero();
  }

  if (settings_.replyEvery > Duration::zero()) {
    sinceReply_ += elapsed;
    if (sinceReply_ >= settings_.replyEvery) {
      std::string line = settings_.replyText;
      if (const size_t at = line.find("%n"); at != std::string::npos)
        line.replace(at, 2, std::to_string(++repliesSent_));
      out += line + std::string(kCrLf);
      sinceReply_ -= settings_.replyEvery;
      if (sinceReply_ >= settings_.replyEvery) sinceReply_ = Duration::zero();
    }
  }
  return out;
}

std::optional<double> ParseAngle(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';

  const std::string_view number = text.substr(i);
  size_t digits = 0;
  size_t points = 0;
  for (const char c : number) {
    if (c >= '0' && c <= '9') {
      ++digits;
    } else if (c == '.') {
      ++points;
    } else {
      return std::nullopt;
    }
  }
  if (digits == 0 || points > 1) return std::nullopt;

  // from_chars is locale-free and takes neither a sign we already consumed
  // nor anything beyond fixed notation here.
  double value = 0;
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value,
                                         std::chars_format::fixed);
  if (ec == std::errc::result_out_of_range) return negative ? -HUGE_VAL : HUGE_VAL;
  if (ec != std::errc() || end != number.data() + number.size()) return std::nullopt;
  return negative ? -value : value;
}

std::string FormatAngle(double value, int decimals) {
  const int size = std::snprintf(nullptr, 0, "%.*f", decimals, value);
  std::string s(static_cast<size_t>(size), '\0');
  std::snprintf(s.data(), s.size() + 1, "%.*f", decimals, value);
  if (s.starts_with('-') && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);
  return s;
}

std::string Escape(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) out += EscapeByte(static_cast<unsigned char>(c));
  return out;
}

}  // namespace sim
