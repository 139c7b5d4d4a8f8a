#include "link/thread.h"

#include <system_error>

#include "config/exception.h"

TThread::~TThread() {
  // A derived class must have ended the thread in its own destructor; this is
  // the last line of defence against std::thread's terminate-on-destroy.
  Terminate();
  WaitFor();
}

void TThread::Terminate() noexcept {
  terminated_.store(true, std::memory_order_release);
}

bool TThread::Terminated() const noexcept {
  return terminated_.load(std::memory_order_acquire);
}

void TThread::WaitFor() {
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void TThread::Start() {
  try {
    thread_ = std::thread([this] { Execute(); });
  } catch (const std::system_error& e) {
    throw EThread(std::string("Thread creation error: ") + e.what());
  }
}
