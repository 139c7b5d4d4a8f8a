#pragma once

#include <atomic>
#include <thread>

// A worker thread in the manner of a GUI library's thread class: the derived
// class overrides Execute, which tests Terminated() and returns when asked.
class TThread {
 public:
  TThread() = default;
  virtual ~TThread();
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;

  // Asks the thread to end; Execute sees it at its next test.
  void Terminate() noexcept;
  // Waits until Execute has returned; returns at once when it already has.
  void WaitFor();
  bool Terminated() const noexcept;

 protected:
  // Starts running Execute. Called by the most-derived (final) class at the end
  // of its constructor, so that the thread never sees a half-built object.
  // Throws EThread when the thread cannot be created.
  void Start();
  virtual void Execute() = 0;

 private:
  std::atomic<bool> terminated_{false};
  std::thread thread_;
};
