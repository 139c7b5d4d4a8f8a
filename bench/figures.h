#pragma once
// What the benchmarks print about a set of timings.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

inline double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// Value at quantile q (0..1) of sorted v.
inline double At(const std::vector<double>& v, double q) {
  const auto i = static_cast<std::size_t>(q * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(i, v.size() - 1)];
}

// "n=1000  min …  median …  p90 …  p99 …  max … UNIT", each value times
// scale; "none" for no values.
inline std::string Spread(std::vector<double> v, const char* unit = "ms", double scale = 1.0) {
  if (v.empty()) return "none";
  std::sort(v.begin(), v.end());
  char text[200];
  std::snprintf(text, sizeof text, "n=%zu  min %.3f  median %.3f  p90 %.3f  p99 %.3f  max %.3f %s",
                v.size(), v.front() * scale, At(v, 0.5) * scale, At(v, 0.9) * scale,
                At(v, 0.99) * scale, v.back() * scale, unit);
  return text;
}

}  // namespace bench
