// Preloaded into the real binary to make thread creation fail for threads
// started through the C++ library (std::thread), as when the system is out of
// threads, while the GUI library's own threads still start.
#include <dlfcn.h>
#include <pthread.h>

#include <cerrno>
#include <cstring>

using CreateFn = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*),
                              void* arg) {
  Dl_info caller;
  if (dladdr(__builtin_return_address(0), &caller) != 0 && caller.dli_fname != nullptr &&
      std::strstr(caller.dli_fname, "libstdc++") != nullptr) {
    return EAGAIN;
  }
  const auto real = reinterpret_cast<CreateFn>(dlsym(RTLD_NEXT, "pthread_create"));
  return real(thread, attr, start, arg);
}
