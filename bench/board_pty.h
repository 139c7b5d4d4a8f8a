#pragma once

#include <unistd.h>

#include <QByteArray>
#include <QFile>

#include "tests/support/linked_pty.h"

// Makes the current folder a working folder with a board attached: a raw
// pseudo-terminal whose tool side is linked as COM3, and params.cfg with
// `config`. Returns the board's side, or -1 when no pseudo-terminal is to be had.
inline int AttachBoardAsCom3(const QByteArray& config) {
  const LinkedPty pty = OpenLinkedPty("COM3");
  if (pty.board < 0) return -1;
  ::close(pty.port);
  QFile file(QStringLiteral("params.cfg"));
  if (file.open(QIODevice::WriteOnly)) file.write(config);
  return pty.board;
}
