#include "link/win_serial.h"

#include <windows.h>

#include <algorithm>
#include <iterator>

#include "config/system_message.h"

// From COM10 on the plain name means a file, so every port takes the device
// namespace. The name stays the same across an unplug, so the port's first
// device is simply the one it always has.
std::string Win32SerialLibrary::DevicePath(int32_t port) {
  if (port < 0 || port >= PortCount) return {};
  return "\\\\.\\" + PortName(port);
}

namespace {

// Longest a Write may wait for the line to take its bytes: a port that is
// stuck (flow stopped, a driver that hangs) must not freeze the GUI.
constexpr DWORD kWriteTimeoutMs = 2000;

// The system's text for an error code with the code, or the code alone.
std::string SystemText(DWORD code) {
  const std::string text = SystemMessage(code);
  const std::string number = "error " + std::to_string(code);
  return text.empty() ? number : text + " (" + number + ")";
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

template <class Change>
int32_t ChangeState(HANDLE h, Change change) {
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!::GetCommState(h, &dcb)) return -1;
  change(dcb);
  return ::SetCommState(h, &dcb) ? 0 : -1;
}

int32_t Escape(HANDLE h, DWORD function) {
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

// A port opened for overlapped I/O. Windows serialises synchronous calls on
// one handle, so a Write waiting for a stalled line would hold the link
// thread's Read for as long; overlapped calls go past each other.
class CommDevice final : public SerialDevice {
 public:
  explicit CommDevice(HANDLE handle) : handle_(handle) {}
  ~CommDevice() override { ::CloseHandle(handle_); }
  CommDevice(const CommDevice&) = delete;
  CommDevice& operator=(const CommDevice&) = delete;

  // The codes are Windows' own: NOPARITY, ODDPARITY, EVENPARITY and
  // ONESTOPBIT, ONE5STOPBITS, TWOSTOPBITS.
  int32_t SetLineFormat(int32_t parity, int32_t stopBits, int32_t dataBits) override {
    return ChangeState(handle_, [&](DCB& dcb) {
      dcb.ByteSize = static_cast<BYTE>(dataBits);
      dcb.Parity = static_cast<BYTE>(parity);
      dcb.fParity = parity != 0;
      dcb.StopBits = static_cast<BYTE>(stopBits);
    });
  }

  int32_t SetRate(int32_t rateCode) override {
    static constexpr DWORD kRates[] = {CBR_110,  CBR_300,   CBR_1200,  CBR_2400,  CBR_4800,
                                       CBR_9600, CBR_19200, CBR_38400, CBR_57600, CBR_115200};
    static_assert(std::size(kRates) == SerialPorts::RateCount);
    return ChangeState(handle_, [&](DCB& dcb) { dcb.BaudRate = kRates[rateCode]; });
  }

  int32_t SetDtr(bool on) override { return Escape(handle_, on ? SETDTR : CLRDTR); }
  int32_t SetRts(bool on) override { return Escape(handle_, on ? SETRTS : CLRRTS); }

  int32_t Write(const char* text, int32_t length) override {
    CallEvent event;
    if (event.get() == nullptr) return -1;
    OVERLAPPED ov{};
    ov.hEvent = event.get();
    DWORD done = 0;
    if (!::WriteFile(handle_, text, static_cast<DWORD>(length), nullptr, &ov)) {
      if (::GetLastError() != ERROR_IO_PENDING) return -1;
      // The port's write timeout ends the call; the wait's own limit is for a
      // driver that ignores it.
      if (::WaitForSingleObject(ov.hEvent, kWriteTimeoutMs + 500) != WAIT_OBJECT_0) {
        ::CancelIoEx(handle_, &ov);
      }
    }
    // Waits for the cancelled call too: `ov` must outlive it.
    ::GetOverlappedResult(handle_, &ov, &done, TRUE);
    // A partial write reports what went out; nothing at all is a failure.
    return done == 0 ? -1 : static_cast<int32_t>(done);
  }

  int32_t Read(char* buffer, int32_t size, std::string& why) override {
    // A read of a vanished device may well answer "nothing yet" for ever; the
    // status query fails for it on Windows (the driver has removed the device)
    // and under Wine (the pseudo-terminal is hung up), and costs no wait.
    DWORD errors = 0;
    COMSTAT status{};
    DWORD err = ERROR_SUCCESS;
    DWORD n = 0;
    if (!::ClearCommError(handle_, &errors, &status)) {
      err = ::GetLastError();
    } else if (status.cbInQue == 0) {
      return 0;
    } else {
      CallEvent event;
      if (event.get() == nullptr) return 0;
      OVERLAPPED ov{};
      ov.hEvent = event.get();
      const DWORD want = std::min(static_cast<DWORD>(size), status.cbInQue);
      if (!::ReadFile(handle_, buffer, want, nullptr, &ov) &&
          (err = ::GetLastError()) == ERROR_IO_PENDING) {
        // With the timeouts set at Open this completes at once; the wait is
        // for a driver that thinks otherwise.
        if (::WaitForSingleObject(ov.hEvent, 100) != WAIT_OBJECT_0) ::CancelIoEx(handle_, &ov);
        err = ERROR_SUCCESS;
      }
      if (err == ERROR_SUCCESS) {
        if (::GetOverlappedResult(handle_, &ov, &n, TRUE)) return static_cast<int32_t>(n);
        err = ::GetLastError();
        if (err == ERROR_OPERATION_ABORTED) return 0;  // cancelled above
      }
    }
    why = SystemText(err);
    return -1;
  }

 private:
  const HANDLE handle_;
};

std::unique_ptr<SerialDevice> OpenComm(const std::string& /*name*/, const std::string& path,
                                       int32_t rxQueue, int32_t txQueue,
                                       SerialOpenFailure& failure) {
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

  if (err == ERROR_SUCCESS) return std::make_unique<CommDevice>(h);
  if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);

  const char* hint = "";
  if (notPort) {
    failure.why = "not a port";
  } else {
    switch (err) {
      case ERROR_FILE_NOT_FOUND:
      case ERROR_PATH_NOT_FOUND:
      case ERROR_DEV_NOT_EXIST:
      case ERROR_DEVICE_NOT_CONNECTED:
        failure.why = "no such port";
        hint = "; is the board plugged in? The Device Manager lists the ports";
        break;
      // A port another program holds is refused as "access denied".
      case ERROR_ACCESS_DENIED:
      case ERROR_SHARING_VIOLATION:
      case ERROR_BUSY:
        failure.why = "port busy";
        hint = "; another program has it open";
        break;
      case ERROR_INVALID_FUNCTION:
      case ERROR_INVALID_PARAMETER:
      case ERROR_NOT_SUPPORTED:
        failure.why = "not a port";
        break;
      default:
        break;
    }
  }
  failure.detail = step + SystemText(err) + hint;
  return nullptr;
}

}  // namespace

Win32SerialLibrary::Win32SerialLibrary() : SerialPorts(DevicePath, OpenComm) {}
