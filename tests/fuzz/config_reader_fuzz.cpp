// Arbitrary bytes as params.cfg: the reader must neither crash nor write past
// the record, and ComPort must stay NUL-terminated. The sky's keys give a
// station within range or none, targets with names, and positions that are
// angles.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#include "config/config_reader.h"
#include "config/number_text.h"
#include "sky/positions.h"
#include "sky/station.h"
#include "sky/targets.h"

namespace {

struct Guarded {
  unsigned char before[64];
  TOperatingParameters params;
  unsigned char after[64];
};

bool Within(double value, double low, double high) {
  return std::isfinite(value) && value >= low && value <= high;
}

void CheckSky(const TSkySettings& keys) {
  const sky::StationResult station = sky::ParseStation(keys);
  if (station.station && !station.error.empty()) std::abort();
  const sky::TargetsResult targets = sky::ParseTargets(keys);
  if (targets.targets.size() + targets.errors.size() != keys.Geo.size() + 2) std::abort();
  for (const sky::Target& target : targets.targets) {
    if (target.name.empty() || !Within(target.geoLongitudeDeg, -180, 180)) std::abort();
  }
  if (const sky::ParkResult park = sky::ParsePark(keys); park.park) {
    if (!std::isfinite(park.park->azimuthDeg) || !std::isfinite(park.park->elevationDeg)) {
      std::abort();
    }
  }
  if (!station.station) return;
  const sky::Station& where = *station.station;
  if (!Within(where.latitudeDeg, -90, 90) || !Within(where.longitudeDeg, -180, 180) ||
      !std::isfinite(where.heightM)) {
    std::abort();
  }
  // 2030-01-01 00:00 UTC
  const sky::Utc when{std::chrono::seconds(1893456000)};
  for (const sky::Target& target : targets.targets) {
    const sky::AzEl azel = sky::TargetPosition(target, where, when).azel;
    if (!Within(azel.azimuthDeg, 0, 360) || !Within(azel.elevationDeg, -90, 90)) std::abort();
  }
}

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
  TToolSettings settings;
  ReadConfig(in, g.params, &settings);
  if (std::memchr(g.params.ComPort, 0, TOperatingParameters::ComPortSize) == nullptr) std::abort();
  if (!Untouched(g.before, sizeof g.before, 0xA5) || !Untouched(g.after, sizeof g.after, 0x5A))
    std::abort();
  CheckSky(settings.Sky);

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
