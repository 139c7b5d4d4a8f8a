/*
 * Exits with 1 when no window can be shown; otherwise runs the tool.
 */
#include "app/application.h"
#include "link/platform_serial.h"

int main(int argc, char** argv) {
  if (!DisplayAvailable()) return 1;
  static PlatformSerialLibrary serial;
  return RunApplication(argc, argv, serial);
}
