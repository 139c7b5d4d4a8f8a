#include "app/application.h"
#include "link/posix_serial.h"

int main(int argc, char** argv) {
  if (!DisplayAvailable()) return 1;
  static PosixSerialLibrary serial;
  return RunApplication(argc, argv, serial);
}
