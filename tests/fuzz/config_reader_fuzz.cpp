// Arbitrary bytes as params.cfg: the reader must neither crash nor write past
// the record, and ComPort must stay NUL-terminated.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#include "config/config_reader.h"
#include "config/number_text.h"

namespace {

struct Guarded {
  unsigned char before[64];
  TOperatingParameters params;
  unsigned char after[64];
};

bool Untouched(const unsigned char* guard, std::size_t size, unsigned char fill) {
  for (std::size_t i = 0; i < size; ++i) {
    if (guard[i] != fill) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);

  Guarded g;
  std::memset(g.before, 0xA5, sizeof g.before);
  std::memset(g.after, 0x5A, sizeof g.after);
  std::istringstream in(bytes, std::ios::in | std::ios::binary);
  ReadConfig(in, g.params);
  if (std::memchr(g.params.ComPort, 0, TOperatingParameters::ComPortSize) == nullptr) std::abort();
  if (!Untouched(g.before, sizeof g.before, 0xA5) || !Untouched(g.after, sizeof g.after, 0x5A))
    std::abort();

  // The same bytes as a field text: whatever a float field holds must come
  // back unchanged through the fields' number form.
  if (const auto f = ScanFloat(bytes); f && std::isfinite(*f) && *f != 0.0f) {
    const auto back = ScanFloat(FormatGeneral(static_cast<double>(*f)));
    if (!back || std::memcmp(&*back, &*f, sizeof(float)) != 0) std::abort();
  }
  if (const auto d = ScanDouble(bytes, ScanOptions{',', true})) {
    (void)FormatFixed(*d, 2, 6);
    (void)FormatGeneral(*d, ',');
  }
  return 0;
}
