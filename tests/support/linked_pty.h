#pragma once

#include <string>

// A raw pseudo-terminal whose port side is linked at `linkPath`, as an
// operator links a USB board as COM3: `board` is the board's side, `port` the
// side the tool opens through the link (close it unless you play another
// program holding the port). Both are -1 when no pseudo-terminal could be had
// or the link could not be made.
struct LinkedPty {
  int board = -1;
  int port = -1;
};
LinkedPty OpenLinkedPty(const std::string& linkPath);
