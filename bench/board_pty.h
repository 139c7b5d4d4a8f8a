#pragma once

#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QString>

// Makes the current folder a working folder with a board attached: a raw
// pseudo-terminal whose tool side is linked as COM3, and params.cfg with
// `config`. Returns the board's side, or -1 when no pseudo-terminal is to be had.
inline int AttachBoardAsCom3(const QByteArray& config) {
  int master = -1;
  int slave = -1;
  if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return -1;
  termios raw{};
  ::tcgetattr(master, &raw);
  ::cfmakeraw(&raw);
  ::tcsetattr(master, TCSANOW, &raw);
  QFile::link(QString::fromLocal8Bit(::ttyname(slave)), QStringLiteral("COM3"));
  ::close(slave);
  QFile file(QStringLiteral("params.cfg"));
  if (file.open(QIODevice::WriteOnly)) file.write(config);
  return master;
}
