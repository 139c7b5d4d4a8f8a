// Build step: writes the window's icon, as IconImage() draws it, to the file
// named on the command line, in the format its suffix names (.png for the
// installed icon, .ico for the Windows program's resource), so that every
// copy of the icon is the window's own.

#include <QImage>
#include <QString>
#include <cstdio>

#include "ui/icon.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT.png|OUTPUT.ico\n", argv[0]);
    return 2;
  }
  if (!IconImage().save(QString::fromLocal8Bit(argv[1]))) {
    std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
    return 1;
  }
  return 0;
}
