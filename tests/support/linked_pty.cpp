/*
 * Opens a raw pseudo-terminal and symlinks its port side at linkPath; a failed open or link
 * returns the -1 pair.
 */
#include "tests/support/linked_pty.h"

#include <pty.h>
#include <termios.h>
#include <unistd.h>

LinkedPty OpenLinkedPty(const std::string& linkPath) {
  LinkedPty pty;
  if (::openpty(&pty.board, &pty.port, nullptr, nullptr, nullptr) != 0) return {};
  termios raw{};
  ::tcgetattr(pty.port, &raw);
  ::cfmakeraw(&raw);
  ::tcsetattr(pty.port, TCSANOW, &raw);
  const char* name = ::ttyname(pty.port);
  // Fails if anything already exists at linkPath; both ends are then closed.
  if (name == nullptr || ::symlink(name, linkPath.c_str()) != 0) {
    ::close(pty.board);
    ::close(pty.port);
    return {};
  }
  return pty;
}
