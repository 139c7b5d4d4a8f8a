#pragma once

#include <string>

// Windows only: the system's text for an error code (GetLastError's), without
// its line break; "" when the system has none.
std::string SystemMessage(unsigned long code);
