#pragma once

// The serial library of the platform the tool is built for.
#ifdef _WIN32
#include "link/win_serial.h"
using PlatformSerialLibrary = Win32SerialLibrary;
#else
#include "link/posix_serial.h"
using PlatformSerialLibrary = PosixSerialLibrary;
#endif
