/*
 * Fetches the system's message text for a Windows error code.
 */
#include "config/system_message.h"

#include <windows.h>

std::string SystemMessage(unsigned long code) {
  char text[256] = "";
  // On failure FormatMessageA returns zero, which yields an empty string.
  DWORD n = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             code, 0, text, sizeof text, nullptr);
  while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == ' ')) --n;
  return std::string(text, n);
}
