#pragma once

#include <cstddef>

// The one set of operating values shared by the window, the link and the
// pointing code. Only the GUI thread touches it.
struct TOperatingParameters {
  static constexpr std::size_t ComPortSize = 40;  // 39 characters and a NUL

  float Azimuth = 0;               // wanted azimuth; after "Set azimuth" the rotor angle sent
  float Elevation = 0;             // wanted elevation; after "Set elevation" the rotor angle sent
  float EleReference = 0;          // mechanical zero of the elevation rotor
  float AziReference = 0;          // mechanical zero of the azimuth rotor (south = 180)
  float MaxRange = 0;              // only shown in the log, never a limit
  char ComPort[ComPortSize] = {};  // e.g. "COM3", case kept; always NUL-terminated
};

extern TOperatingParameters OperatingParameters;
