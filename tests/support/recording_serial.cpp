/*
 * Implements the scripted serial library the tests drive: each serial call except Read and Lost
 * appends a text record, Write also collects its bytes, and Read serves bytes queued by QueueRead.
 * Open, Vanish and Close move the port between closed, open and lost.
 */
#include "tests/support/recording_serial.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "config/exception.h"

std::string Escaped(const std::string& bytes) {
  std::string out;
  // Reading bytes as unsigned char keeps 0x80 to 0xFF positive, so they print as two hex digits
  // instead of sign-extended values.
  for (unsigned char c : bytes) {
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c < 0x20 || c >= 0x7F || c == '"' || c == '\\') {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::vector<std::string> RecordingSerial::Calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::string RecordingSerial::Written() const {
  std::lock_guard lock(mutex_);
  return written_;
}

void RecordingSerial::FailOpen(std::string errorText) {
  std::lock_guard lock(mutex_);
  failOpen_ = true;
  errorText_ = std::move(errorText);
}

void RecordingSerial::AllowOpen() {
  std::lock_guard lock(mutex_);
  failOpen_ = false;
}

void RecordingSerial::Vanish() {
  std::lock_guard lock(mutex_);
  if (opened_) lost_ = true;
}

void RecordingSerial::QueueRead(std::string bytes) {
  std::lock_guard lock(mutex_);
  pendingReads_.push_back(std::move(bytes));
}

void RecordingSerial::Record(std::string call) {
  std::lock_guard lock(mutex_);
  calls_.push_back(std::move(call));
}

int32_t RecordingSerial::Open(int32_t port, int32_t rxQueue, int32_t txQueue) {
  // Recorded before the throw or the -1, so failed opens still appear; Record takes the
  // non-recursive mutex itself, so it must precede the lock below.
  Record("Open(" + std::to_string(port) + "," + std::to_string(rxQueue) + "," +
         std::to_string(txQueue) + ")");
  if (throwOnOpen_) throw Exception("Serial library failed");
  std::lock_guard lock(mutex_);
  // A failed open leaves opened_ and everOpened_ unchanged, so later reads return 0 and may still
  // count as reads before open.
  if (failOpen_) return -1;
  opened_ = true;
  everOpened_ = true;
  return 0;
}

int32_t RecordingSerial::ErrorText(char* buffer, int32_t size) {
  Record("ErrorText(" + std::to_string(size) + ")");
  std::lock_guard lock(mutex_);
  if (buffer == nullptr || size <= 0) return -1;
  // At most size-1 bytes are copied so the terminator fits: size 4 with the text "port busy" gives
  // "por".
  const std::size_t n = std::min(errorText_.size(), static_cast<std::size_t>(size - 1));
  std::memcpy(buffer, errorText_.data(), n);
  buffer[n] = '\0';
  return 0;
}

int32_t RecordingSerial::SetLineFormat(int32_t port, int32_t parity, int32_t stopBits,
                                       int32_t dataBits) {
  Record("SetLineFormat(" + std::to_string(port) + "," + std::to_string(parity) + "," +
         std::to_string(stopBits) + "," + std::to_string(dataBits) + ")");
  return 0;
}

int32_t RecordingSerial::SetRate(int32_t port, int32_t rateCode) {
  Record("SetRate(" + std::to_string(port) + "," + std::to_string(rateCode) + ")");
  return 0;
}

int32_t RecordingSerial::SetDtr(int32_t port, int32_t command) {
  Record("SetDtr(" + std::to_string(port) + "," + std::to_string(command) + ")");
  return 0;
}

int32_t RecordingSerial::SetRts(int32_t port, int32_t command) {
  Record("SetRts(" + std::to_string(port) + "," + std::to_string(command) + ")");
  return 0;
}

int32_t RecordingSerial::Write(int32_t port, const char* text, int32_t length) {
  // A negative length copies nothing, though the length is still returned unchanged.
  const std::string bytes(text, static_cast<std::size_t>(std::max(length, 0)));
  Record("Write(" + std::to_string(port) + ",\"" + Escaped(bytes) + "\")");
  std::lock_guard lock(mutex_);
  written_ += bytes;
  return length;
}

int32_t RecordingSerial::Read(int32_t /*port*/, char* buffer, int32_t size) {
  ++reads_;
  std::lock_guard lock(mutex_);
  if (!everOpened_) ++readsBeforeOpen_;
  // Closed returns 0, lost returns -1; lost_ is cleared only by Close, so after Vanish every read
  // fails until then.
  if (!opened_ || lost_) return lost_ ? -1 : 0;
  if (pendingReads_.empty() || size <= 0) return 0;
  std::string& next = pendingReads_.front();
  // A string longer than size is served over several reads: "abcdef" with size 4 gives "abcd",
  // then "ef", and is popped once empty.
  const std::size_t n = std::min(next.size(), static_cast<std::size_t>(size));
  std::memcpy(buffer, next.data(), n);
  next.erase(0, n);
  if (next.empty()) pendingReads_.pop_front();
  return static_cast<int32_t>(n);
}

int32_t RecordingSerial::Close(int32_t port) {
  Record("Close(" + std::to_string(port) + ")");
  std::lock_guard lock(mutex_);
  opened_ = false;
  lost_ = false;
  return 0;
}

int32_t RecordingSerial::Lost(int32_t /*port*/) {
  std::lock_guard lock(mutex_);
  return lost_ ? 1 : 0;
}
