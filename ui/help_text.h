#pragma once

#include <array>
#include <string_view>

// What "help" writes into the log, one append a line; Windows-1252 text, each
// line ending in its carriage return.
inline constexpr std::array<std::string_view, 12> HelpLines = {
    "Button Commands\r",
    "Button help = shows all the commands\r",
    "Button Version = version of the uploaded Arduino program\r",
    "Button Exit = leave the program\r",
    "\r",
    "Elevation with respect to Earth\r",
    "EleReference = mechanical zero-position of rotor\r",
    "Elevation rotor angle = Elevation\xB0 - EleReference\xB0\r",
    "\r",
    "Azimuth with respect to Earth\r",
    "AziReference = mechanical zero-position of rotor (south=180\xB0)\r",
    "Azimuth rotor angle = Azimuth\xB0 - AziReference\xB0\r",
};
