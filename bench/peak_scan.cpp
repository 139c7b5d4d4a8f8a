// How well the peak search ends, against a simulated receiver in simulated
// time: whole-dB readings with 0.5 dB of Gaussian noise, a Gaussian beam and
// a uniformly lit dish (Airy pattern), the true centre at random directions
// and distances up to half a beamwidth and up to one beamwidth from the start.
// For each: how often it ends at a centre, within a tenth of a beamwidth, or
// with "no peak found"; the spread of the final error (beamwidths), of the
// positions used and of the simulated minutes.
// Prints figures; asserts nothing.
//   bench_peak_scan [RUNS]   (default 20000 per beam and start radius)
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "bench/figures.h"
#include "peak/peak_search.h"
#include "tests/peak/simulated_receiver.h"

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 20000;
  std::mt19937 rng(20261213);
  std::uniform_real_distribution<double> unit(0, 1);
  for (const auto beam : {peak::sim::Beam::kGaussian, peak::sim::Beam::kAiry}) {
    for (const double maxStartBw : {0.5, 1.0}) {
      std::vector<double> errorBw, positions, minutes;
      int centres = 0, within = 0, noPeak = 0;
      std::map<std::string, int> whys;
      for (int i = 0; i < runs; ++i) {
        peak::Config config;
        config.startElevationDeg = 5 + 80 * unit(rng);
        peak::PeakSearch search(config);
        peak::sim::Receiver receiver;
        receiver.beam = beam;
        receiver.rng.seed(rng());
        // Uniform over the disc.
        const double r = maxStartBw * std::sqrt(unit(rng)) * config.beamwidthDeg;
        const double a = 2 * std::numbers::pi * unit(rng);
        receiver.centre = {r * std::cos(a), r * std::sin(a)};
        const peak::sim::Outcome out = peak::sim::Run(search, receiver);
        positions.push_back(out.positions);
        minutes.push_back(out.seconds / 60);
        if (out.end.kind != peak::Step::Kind::kDone) {
          ++noPeak;
          // The reason, without its figures.
          std::string why = out.end.why;
          why.erase(std::remove_if(why.begin(), why.end(),
                                   [](char c) { return std::isdigit(c) || c == '.' || c == '-'; }),
                    why.end());
          ++whys[why];
          continue;
        }
        ++centres;
        const double e = std::hypot(out.end.offset.xDeg - receiver.centre.xDeg,
                                    out.end.offset.yDeg - receiver.centre.yDeg) /
                         config.beamwidthDeg;
        errorBw.push_back(e);
        if (e <= 0.1) ++within;
      }
      std::printf("%s beam, start within %.1f beamwidth, %d runs\n",
                  beam == peak::sim::Beam::kGaussian ? "Gaussian" : "Airy", maxStartBw, runs);
      std::printf("  centre found %d (%.3f%%), within 0.1 bw %d, no peak found %d\n", centres,
                  100.0 * centres / runs, within, noPeak);
      for (const auto& [why, count] : whys) std::printf("    %6d  %s\n", count, why.c_str());
      std::printf("  %-10s %s\n", "error", bench::Spread(errorBw, "bw").c_str());
      std::printf("  %-10s %s\n", "positions", bench::Spread(positions, "").c_str());
      std::printf("  %-10s %s\n", "time", bench::Spread(minutes, "min").c_str());
    }
  }
  return 0;
}
