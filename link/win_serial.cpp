#include "link/win_serial.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <shared_mutex>

// The locking is that of the POSIX layer: the GUI thread opens, configures,
// writes and closes a port while the link thread reads it every 10 ms, also
// before it is opened and after it is closed. `mutex` guards `handle`: Open
// and Close hold it exclusively, everything else shared, and Read only tries
// it, so a read that meets an Open or Close returns nothing at once instead of
// waiting, and never uses a handle that is closed or already reused.
//
// The handle is opened for overlapped I/O. Windows serialises synchronous
// calls on one handle, so a Write waiting for a stalled line would hold the
// link thread's Read for as long; overlapped calls go past each other.
struct Win32SerialLibrary::Port {
  std::shared_mutex mutex;
  HANDLE handle = INVALID_HANDLE_VALUE;
  // Set by Read (under the shared lock) once the device has vanished, so it is
  // reported once and no longer read; cleared by Open and Close.
  std::atomic<bool> gone{false};
  // The last open failure told on stderr (GUI thread only, like Open). While a
  // vanished board is being waited for, Open fails once a second; the same
  // reason is told once, not every time.
  std::string lastReport;
};

namespace {

constexpr const char* kProgram = "commissioning-tool";
// Longest a Write may wait for the line to take its bytes: a port that is
// stuck (flow stopped, a driver that hangs) must not freeze the GUI.
constexpr DWORD kWriteTimeoutMs = 2000;

std::string PortName(int32_t port) {
  return "COM" + std::to_string(static_cast<int64_t>(port) + 1);
}

// The system's text for an error code, without its trailing line break.
std::string SystemText(DWORD code) {
  char text[256] = "";
  DWORD n = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             code, 0, text, sizeof text, nullptr);
  while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == ' ')) --n;
  if (n == 0) return "error " + std::to_string(code);
  return std::string(text, n) + " (error " + std::to_string(code) + ")";
}

// An event for one overlapped call; the handle is closed with the object.
class CallEvent {
 public:
  CallEvent() : event_(::CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}
  ~CallEvent() {
    if (event_ != nullptr) ::CloseHandle(event_);
  }
  CallEvent(const CallEvent&) = delete;
  CallEvent& operator=(const CallEvent&) = delete;
  HANDLE get() const { return event_; }

 private:
  HANDLE event_;
};

// Runs `op` on the port's handle under the shared lock; -1 if not open.
template <class PortT, class Op>
int32_t WithHandle(PortT* p, Op op) {
  if (p == nullptr) return -1;
  std::shared_lock lock(p->mutex);
  if (p->handle == INVALID_HANDLE_VALUE) return -1;
  return op(p->handle);
}

template <class Change>
int32_t ChangeState(HANDLE h, Change change) {
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!::GetCommState(h, &dcb)) return -1;
  change(dcb);
  return ::SetCommState(h, &dcb) ? 0 : -1;
}

int32_t Escape(HANDLE h, int32_t command, DWORD set, DWORD clear) {
  DWORD function = 0;
  if (command == 'S') {
    function = set;
  } else if (command == 'C') {
    function = clear;
  } else {
    return -1;
  }
  if (::EscapeCommFunction(h, function)) return 0;
  // Some adapters, and Wine on a pseudo-terminal, have no modem lines.
  const DWORD err = ::GetLastError();
  return err == ERROR_NOT_SUPPORTED || err == ERROR_INVALID_FUNCTION ||
                 err == ERROR_INVALID_PARAMETER
             ? 0
             : -1;
}

// Raw bytes both ways: no flow control, no replaced or dropped bytes (NULs
// included), and errors that do not stop the driver.
void MakeRaw(DCB& dcb) {
  dcb.fBinary = TRUE;
  dcb.fOutxCtsFlow = FALSE;
  dcb.fOutxDsrFlow = FALSE;
  dcb.fDtrControl = DTR_CONTROL_ENABLE;
  dcb.fDsrSensitivity = FALSE;
  dcb.fTXContinueOnXoff = TRUE;
  dcb.fOutX = FALSE;
  dcb.fInX = FALSE;
  dcb.fErrorChar = FALSE;
  dcb.fNull = FALSE;
  dcb.fRtsControl = RTS_CONTROL_ENABLE;
  dcb.fAbortOnError = FALSE;
}

}  // namespace

Win32SerialLibrary::Win32SerialLibrary() {
  for (auto& p : ports_) p = std::make_unique<Port>();
}

Win32SerialLibrary::~Win32SerialLibrary() {
  for (int32_t i = 0; i < PortCount; ++i) Close(i);
}

Win32SerialLibrary::Port* Win32SerialLibrary::Find(int32_t port) {
  if (port < 0 || port >= PortCount) return nullptr;
  return ports_[static_cast<size_t>(port)].get();
}

// From COM10 on the plain name means a file, so every port takes the device
// namespace. The name stays the same across an unplug, so, unlike on POSIX,
// reopening the first device needs nothing remembered.
std::string Win32SerialLibrary::DevicePath(int32_t port) {
  if (port < 0 || port >= PortCount) return {};
  return "\\\\.\\" + PortName(port);
}

int32_t Win32SerialLibrary::Open(int32_t port, int32_t rxQueue, int32_t txQueue) {
  const std::string name = PortName(port);
  Port* p = Find(port);
  if (p == nullptr) {
    lastError_ = name + ": no such port";
    std::fprintf(stderr, "%s: cannot open %s: ports run from COM1 to COM%d\n", kProgram,
                 name.c_str(), PortCount);
    return -1;
  }

  std::unique_lock lock(p->mutex);
  // Opening an open port leaves it open and as configured, as on POSIX.
  if (p->handle != INVALID_HANDLE_VALUE) return 0;

  const std::string path = DevicePath(port);
  const char* step = "";
  // No sharing: a second opener, in this process or another, is refused.
  HANDLE h = ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OVERLAPPED, nullptr);
  DWORD err = h == INVALID_HANDLE_VALUE ? ::GetLastError() : ERROR_SUCCESS;
  bool notPort = false;
  if (err == ERROR_SUCCESS) {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    COMMTIMEOUTS timeouts{};
    // Reads return at once with whatever is there; a write gives up after
    // kWriteTimeoutMs whatever its length.
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.WriteTotalTimeoutConstant = kWriteTimeoutMs;
    if (!::GetCommState(h, &dcb)) {
      err = ::GetLastError();
      step = "GetCommState: ";
      notPort = true;
    } else if (MakeRaw(dcb), !::SetCommState(h, &dcb)) {
      err = ::GetLastError();
      step = "SetCommState: ";
    } else if (!::SetCommTimeouts(h, &timeouts)) {
      err = ::GetLastError();
      step = "SetCommTimeouts: ";
    } else {
      // The queue sizes are a request the driver may round or ignore.
      ::SetupComm(h, static_cast<DWORD>(std::max(rxQueue, 0)),
                  static_cast<DWORD>(std::max(txQueue, 0)));
      // Drop what piled up before we owned the port.
      ::PurgeComm(h, PURGE_RXCLEAR | PURGE_TXCLEAR | PURGE_RXABORT | PURGE_TXABORT);
    }
  }

  if (err == ERROR_SUCCESS) {
    p->handle = h;
    p->gone.store(false);
    p->lastReport.clear();
    return 0;
  }
  if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);

  const char* why = "open failed";
  const char* hint = "";
  if (notPort) {
    why = "not a port";
  } else {
    switch (err) {
      case ERROR_FILE_NOT_FOUND:
      case ERROR_PATH_NOT_FOUND:
      case ERROR_DEV_NOT_EXIST:
      case ERROR_DEVICE_NOT_CONNECTED:
        why = "no such port";
        hint = "; is the board plugged in? The Device Manager lists the ports";
        break;
      // A port another program holds is refused as "access denied".
      case ERROR_ACCESS_DENIED:
      case ERROR_SHARING_VIOLATION:
      case ERROR_BUSY:
        why = "port busy";
        hint = "; another program has it open";
        break;
      case ERROR_INVALID_FUNCTION:
      case ERROR_INVALID_PARAMETER:
      case ERROR_NOT_SUPPORTED:
        why = "not a port";
        break;
      default:
        break;
    }
  }
  lastError_ = name + ": " + why;
  std::string report = std::string(kProgram) + ": cannot open " + name + " (" + path +
                       "): " + step + SystemText(err) + hint + "\n";
  if (report != p->lastReport) std::fputs(report.c_str(), stderr);
  p->lastReport = std::move(report);
  return -1;
}

// GUI thread only, like Open, which sets the text.
int32_t Win32SerialLibrary::ErrorText(char* buffer, int32_t size) {
  if (buffer == nullptr || size <= 0) return -1;
  const size_t n = std::min(lastError_.size(), static_cast<size_t>(size) - 1);
  std::memcpy(buffer, lastError_.data(), n);
  buffer[n] = '\0';
  return static_cast<int32_t>(n);
}

int32_t Win32SerialLibrary::SetLineFormat(int32_t port, int32_t parity, int32_t stopBits,
                                          int32_t dataBits) {
  // The codes are Windows' own: NOPARITY, ODDPARITY, EVENPARITY and
  // ONESTOPBIT, ONE5STOPBITS, TWOSTOPBITS.
  if (dataBits < 5 || dataBits > 8 || parity < 0 || parity > 2 || stopBits < 0 || stopBits > 2) {
    return -1;
  }
  return WithHandle(Find(port), [&](HANDLE h) {
    return ChangeState(h, [&](DCB& dcb) {
      dcb.ByteSize = static_cast<BYTE>(dataBits);
      dcb.Parity = static_cast<BYTE>(parity);
      dcb.fParity = parity != 0;
      dcb.StopBits = static_cast<BYTE>(stopBits);
    });
  });
}

int32_t Win32SerialLibrary::SetRate(int32_t port, int32_t rateCode) {
  static constexpr DWORD kRates[] = {CBR_110,  CBR_300,   CBR_1200,  CBR_2400,  CBR_4800,
                                     CBR_9600, CBR_19200, CBR_38400, CBR_57600, CBR_115200};
  if (rateCode < 0 || rateCode >= static_cast<int32_t>(std::size(kRates))) return -1;
  return WithHandle(Find(port), [&](HANDLE h) {
    return ChangeState(h, [&](DCB& dcb) { dcb.BaudRate = kRates[rateCode]; });
  });
}

int32_t Win32SerialLibrary::SetDtr(int32_t port, int32_t command) {
  return WithHandle(Find(port), [&](HANDLE h) { return Escape(h, command, SETDTR, CLRDTR); });
}

int32_t Win32SerialLibrary::SetRts(int32_t port, int32_t command) {
  return WithHandle(Find(port), [&](HANDLE h) { return Escape(h, command, SETRTS, CLRRTS); });
}

int32_t Win32SerialLibrary::Write(int32_t port, const char* text, int32_t length) {
  if (length < 0 || (text == nullptr && length > 0)) return -1;
  if (length == 0) return WithHandle(Find(port), [](HANDLE) { return 0; });
  return WithHandle(Find(port), [&](HANDLE h) -> int32_t {
    CallEvent event;
    if (event.get() == nullptr) return -1;
    OVERLAPPED ov{};
    ov.hEvent = event.get();
    DWORD done = 0;
    if (!::WriteFile(h, text, static_cast<DWORD>(length), nullptr, &ov)) {
      if (::GetLastError() != ERROR_IO_PENDING) return -1;
      // The port's write timeout ends the call; the wait's own limit is for a
      // driver that ignores it.
      if (::WaitForSingleObject(ov.hEvent, kWriteTimeoutMs + 500) != WAIT_OBJECT_0) {
        ::CancelIoEx(h, &ov);
      }
    }
    // Waits for the cancelled call too: `ov` must outlive it.
    ::GetOverlappedResult(h, &ov, &done, TRUE);
    // A partial write reports what went out; nothing at all is a failure.
    return done == 0 ? -1 : static_cast<int32_t>(done);
  });
}

int32_t Win32SerialLibrary::Read(int32_t port, char* buffer, int32_t size) {
  Port* p = Find(port);
  if (p == nullptr || buffer == nullptr || size <= 0) return -1;
  // Never wait: if Open or Close holds the port, there is nothing to read yet.
  std::shared_lock lock(p->mutex, std::try_to_lock);
  if (!lock.owns_lock()) return 0;
  if (p->handle == INVALID_HANDLE_VALUE || p->gone.load()) return -1;

  // A read of a vanished device may well answer "nothing yet" for ever; the
  // status query fails for it on Windows (the driver has removed the device)
  // and under Wine (the pseudo-terminal is hung up), and costs no wait.
  DWORD errors = 0;
  COMSTAT status{};
  DWORD err = ERROR_SUCCESS;
  DWORD n = 0;
  if (!::ClearCommError(p->handle, &errors, &status)) {
    err = ::GetLastError();
  } else if (status.cbInQue == 0) {
    return 0;
  } else {
    CallEvent event;
    if (event.get() == nullptr) return 0;
    OVERLAPPED ov{};
    ov.hEvent = event.get();
    const DWORD want = std::min(static_cast<DWORD>(size), status.cbInQue);
    if (!::ReadFile(p->handle, buffer, want, nullptr, &ov) &&
        (err = ::GetLastError()) == ERROR_IO_PENDING) {
      // With the timeouts set at Open this completes at once; the wait is for
      // a driver that thinks otherwise.
      if (::WaitForSingleObject(ov.hEvent, 100) != WAIT_OBJECT_0) ::CancelIoEx(p->handle, &ov);
      err = ERROR_SUCCESS;
    }
    if (err == ERROR_SUCCESS) {
      if (::GetOverlappedResult(p->handle, &ov, &n, TRUE)) return static_cast<int32_t>(n);
      err = ::GetLastError();
      if (err == ERROR_OPERATION_ABORTED) return 0;  // cancelled above
    }
  }
  // The device is gone for good: a replugged adapter comes back as a new
  // device. Say so once and stop using the dead handle.
  if (!p->gone.exchange(true)) {
    std::fprintf(stderr, "%s: %s has gone away (%s: %s)\n", kProgram, PortName(port).c_str(),
                 DevicePath(port).c_str(), SystemText(err).c_str());
  }
  return -1;
}

int32_t Win32SerialLibrary::Close(int32_t port) {
  Port* p = Find(port);
  if (p == nullptr) return -1;
  std::unique_lock lock(p->mutex);
  if (p->handle == INVALID_HANDLE_VALUE) return 0;
  ::CloseHandle(p->handle);
  p->handle = INVALID_HANDLE_VALUE;
  p->gone.store(false);
  return 0;
}

int32_t Win32SerialLibrary::Lost(int32_t port) {
  const Port* p = Find(port);
  return p != nullptr && p->gone.load() ? 1 : 0;
}
