#pragma once

#include <atomic>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "link/serial_library.h"

// A serial library that records every call except Read and Lost (which the
// link threads and the tick make all the time) and answers reads from a script. Thread-safe: the
// link thread reads while the test thread sends and closes.
class RecordingSerial final : public SerialLibrary {
 public:
  // Calls in order, e.g. "Open(2,8192,1024)", "Write(2,\"-v\\r\")".
  std::vector<std::string> Calls() const;
  // The bytes of every Write, concatenated.
  std::string Written() const;
  // Reads made so far, and how many of them came before the first Open.
  int ReadCount() const { return reads_.load(); }
  int ReadsBeforeOpen() const { return readsBeforeOpen_.load(); }

  // What Open returns, and the text ErrorText gives after a failed Open.
  void FailOpen(std::string errorText);
  // Opens succeed again after FailOpen.
  void AllowOpen();
  // The board goes away: reads give nothing and Lost says so until Close.
  void Vanish();
  // Bytes that later reads return, at most `size` bytes a read.
  void QueueRead(std::string bytes);
  // Thrown from Open, to fail the window's construction.
  void ThrowOnOpen(bool enable) { throwOnOpen_ = enable; }

  int32_t Open(int32_t port, int32_t rxQueue, int32_t txQueue) override;
  int32_t ErrorText(char* buffer, int32_t size) override;
  int32_t SetLineFormat(int32_t port, int32_t parity, int32_t stopBits, int32_t dataBits) override;
  int32_t SetRate(int32_t port, int32_t rateCode) override;
  int32_t SetDtr(int32_t port, int32_t command) override;
  int32_t SetRts(int32_t port, int32_t command) override;
  int32_t Write(int32_t port, const char* text, int32_t length) override;
  int32_t Read(int32_t port, char* buffer, int32_t size) override;
  int32_t Close(int32_t port) override;
  int32_t Lost(int32_t port) override;

 private:
  void Record(std::string call);

  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
  std::string written_;
  std::deque<std::string> pendingReads_;
  std::string errorText_;
  bool failOpen_ = false;
  bool opened_ = false;
  bool lost_ = false;
  bool everOpened_ = false;
  bool throwOnOpen_ = false;
  std::atomic<int> reads_{0};
  std::atomic<int> readsBeforeOpen_{0};
};

// Escapes control and 8-bit bytes as \r, \n, \xNN for readable call records.
std::string Escaped(const std::string& bytes);
