// Arbitrary bytes as a rotctld client's stream, fed to a session in pieces the
// data chooses. Nothing held grows past MaxLineLength; every reply chunk ends
// in LF and holds no CR; a piece without a line end gets no reply; a non-blank
// line is never left unanswered while the session goes on; after Close nothing
// more comes; the mount sees only finite angles; and the pieces give exactly
// what the whole stream gives in one piece.
//
// Layout: byte 0, bits 0-2: the number of cuts (0..7); bit 3: SetPosition
// fails with IoError; bit 4: GetPosition fails with IoError. Then two bytes per
// cut, its position in the stream (modulo the stream's length + 1). The rest is
// the stream.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "rotctld/rotctl_protocol.h"

namespace {

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "rotctl_protocol_fuzz: %s\n", what);
  std::abort();
}

void Check(bool ok, const char* what) {
  if (!ok) Fail(what);
}

class RecordingMount : public rotctl::Mount {
 public:
  RecordingMount(int setStatus, int getStatus) : setStatus_(setStatus), getStatus_(getStatus) {}

  int SetPosition(rotctl::Position position) override {
    Check(std::isfinite(position.azimuth) && std::isfinite(position.elevation),
          "a non-finite angle reached the mount");
    calls.push_back(position);
    current_ = position;
    return setStatus_;
  }
  int GetPosition(rotctl::Position& position) override {
    ++getCalls;
    if (getStatus_ == rotctl::Ok) position = current_;
    return getStatus_;
  }

  std::vector<rotctl::Position> calls;
  int getCalls = 0;

 private:
  int setStatus_;
  int getStatus_;
  rotctl::Position current_{12.5f, 45};
};

bool SamePositions(const std::vector<rotctl::Position>& a, const std::vector<rotctl::Position>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& p, const auto& q) {
    return std::bit_cast<std::uint32_t>(p.azimuth) == std::bit_cast<std::uint32_t>(q.azimuth) &&
           std::bit_cast<std::uint32_t>(p.elevation) == std::bit_cast<std::uint32_t>(q.elevation);
  });
}

bool IsLineEnd(char c) {
  return c == '\r' || c == '\n';
}

// Follows the stream's lines on its own, to know when a piece ended a line
// with more in it than blanks and tabs.
class LineTracker {
 public:
  // Whether `piece` ends at least one non-blank line.
  bool EndsNonBlankLine(std::string_view piece) {
    bool ended = false;
    for (const char c : piece) {
      if (IsLineEnd(c)) {
        ended = ended || nonBlank_;
        nonBlank_ = false;
      } else if (c != ' ' && c != '\t') {
        nonBlank_ = true;
      }
    }
    return ended;
  }

 private:
  bool nonBlank_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t cutCount = data[0] & 7u;
  const int setStatus = (data[0] & 8u) != 0 ? rotctl::IoError : rotctl::Ok;
  const int getStatus = (data[0] & 16u) != 0 ? rotctl::IoError : rotctl::Ok;
  const std::size_t header = 1 + 2 * cutCount;
  if (size < header) return 0;
  const std::string_view stream(reinterpret_cast<const char*>(data) + header, size - header);

  std::vector<std::size_t> cuts{0, stream.size()};
  for (std::size_t i = 0; i < cutCount; ++i) {
    const std::size_t value = (static_cast<std::size_t>(data[1 + 2 * i]) << 8) | data[2 + 2 * i];
    cuts.push_back(value % (stream.size() + 1));
  }
  std::sort(cuts.begin(), cuts.end());

  RecordingMount mount(setStatus, getStatus);
  rotctl::Session session(mount, "Fuzz mount");
  LineTracker lines;
  std::string replies;
  rotctl::Session::Next next = rotctl::Session::Next::Continue;
  for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
    const std::string_view piece = stream.substr(cuts[i], cuts[i + 1] - cuts[i]);
    const bool wasClosed = next == rotctl::Session::Next::Close;
    const std::size_t before = replies.size();
    const std::size_t setsBefore = mount.calls.size();
    const int getsBefore = mount.getCalls;
    const bool endsNonBlank = lines.EndsNonBlankLine(piece);

    next = session.Feed(piece, replies);

    Check(session.Pending() <= rotctl::MaxLineLength, "more than MaxLineLength pending");
    const std::string_view added = std::string_view(replies).substr(before);
    Check(added.empty() || added.back() == '\n', "a reply chunk not ending in LF");
    Check(added.find('\r') == std::string_view::npos, "a CR in a reply");
    if (std::none_of(piece.begin(), piece.end(), IsLineEnd)) {
      Check(added.empty(), "a reply to a piece that ended no line");
    }
    if (next == rotctl::Session::Next::Continue && endsNonBlank) {
      Check(!added.empty(), "a line went unanswered");
    }
    if (wasClosed) {
      Check(next == rotctl::Session::Next::Close, "Continue after Close");
      Check(added.empty(), "a reply after Close");
      Check(mount.calls.size() == setsBefore && mount.getCalls == getsBefore,
            "the mount was used after Close");
    }
  }

  RecordingMount wholeMount(setStatus, getStatus);
  rotctl::Session whole(wholeMount, "Fuzz mount");
  std::string wholeReplies;
  const rotctl::Session::Next wholeNext = whole.Feed(stream, wholeReplies);
  Check(wholeReplies == replies, "pieces gave other replies than the whole stream");
  Check(wholeNext == next, "pieces ended otherwise than the whole stream");
  Check(SamePositions(wholeMount.calls, mount.calls) && wholeMount.getCalls == mount.getCalls,
        "pieces gave the mount other calls than the whole stream");
  return 0;
}
