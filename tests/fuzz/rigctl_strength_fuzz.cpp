// Arbitrary bytes as a rigctld server's answer to the strength query, fed to a
// reply session in pieces the data chooses. Never more than MaxReplyLength
// bytes are held; a result once given stays; a reading is finite, a failure
// has a reason and a reading none; only a line end gives a bytes count, which
// ends at the stream's first LF; and the pieces give exactly what the whole
// stream gives in one piece.
//
// Layout: byte 0, bits 0-3: the number of cuts (0..15). Then one byte per cut,
// its position in the stream (modulo the stream's length + 1). The rest is the
// stream.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "receiver/rigctl_strength.h"

namespace {

using rigctl::StrengthResult;
using State = StrengthResult::State;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "rigctl_strength_fuzz: %s\n", what);
  std::abort();
}

void Check(bool ok, const char* what) {
  if (!ok) Fail(what);
}

bool Same(const StrengthResult& a, const StrengthResult& b) {
  return a.state == b.state && a.reason == b.reason &&
         std::bit_cast<std::uint64_t>(a.db) == std::bit_cast<std::uint64_t>(b.db);
}

void CheckResult(const StrengthResult& result) {
  if (result.state == State::Reading) {
    Check(std::isfinite(result.db), "a reading that is not finite");
    Check(result.reason.empty(), "a reading with a reason");
  } else if (result.state == State::Failed) {
    Check(!result.reason.empty(), "a failure without a reason");
  } else {
    Check(result.reason.empty(), "need more with a reason");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t cutCount = data[0] & 15u;
  const std::size_t header = 1 + cutCount;
  if (size < header) return 0;
  const std::string_view stream(reinterpret_cast<const char*>(data) + header, size - header);

  std::vector<std::size_t> cuts{0, stream.size()};
  for (std::size_t i = 0; i < cutCount; ++i) cuts.push_back(data[1 + i] % (stream.size() + 1));
  std::sort(cuts.begin(), cuts.end());

  rigctl::StrengthReply reply;
  StrengthResult result;
  for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
    const StrengthResult before = result;
    result = reply.Feed(stream.substr(cuts[i], cuts[i + 1] - cuts[i]));
    Check(reply.Pending() <= rigctl::MaxReplyLength, "more than MaxReplyLength held");
    CheckResult(result);
    if (before.state != State::NeedMore) Check(Same(before, result), "a given result changed");
    if (result.state == State::NeedMore) Check(reply.Taken() == 0, "a bytes count without an end");
  }

  const std::size_t lineEnd = stream.find('\n');
  if (reply.Taken() != 0) {
    Check(lineEnd != std::string_view::npos && reply.Taken() == lineEnd + 1,
          "the bytes count is not up to the first LF");
  }

  rigctl::StrengthReply whole;
  const StrengthResult wholeResult = whole.Feed(stream);
  Check(Same(wholeResult, result), "pieces gave another result than the whole stream");
  Check(whole.Taken() == reply.Taken(), "pieces took other bytes than the whole stream");
  Check(whole.Pending() == reply.Pending(), "pieces held other bytes than the whole stream");
  return 0;
}
