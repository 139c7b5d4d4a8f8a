#include "config/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <system_error>

namespace {

std::string ErrorText(int error) {
  return std::generic_category().message(error);
}

// Closes the descriptor it owns.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void Take(int fd) { fd_ = fd; }

  // Returns close's result: on some file systems a failed write shows only here.
  int Close() {
    const int result = ::close(fd_);
    fd_ = -1;
    return result;
  }

 private:
  int fd_;
};

// Removes the temporary file unless it was put in place.
class TempFile {
 public:
  TempFile() = default;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }

  void Own(std::string path) { path_ = std::move(path); }
  const std::string& path() const { return path_; }
  void Release() { path_.clear(); }

 private:
  std::string path_;
};

// The folder of `path` with its slash; "" for a bare name.
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Follows symbolic links at the end of `path` to the name of the file
// to replace, which need not exist yet (a link may name a file still to be
// made). The folders on the way are the kernel's to resolve.
bool FollowLinks(std::string& path, std::string& reason) {
  constexpr int kMaxLinks = 40;  // as the kernel allows
  for (int links = 0;; ++links) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
      if (errno == ENOENT) return true;
      reason = ErrorText(errno);
      return false;
    }
    if (!S_ISLNK(st.st_mode)) return true;
    if (links == kMaxLinks) {
      reason = ErrorText(ELOOP);
      return false;
    }
    std::string target(4096, '\0');
    const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
    if (length < 0) {
      reason = ErrorText(errno);
      return false;
    }
    if (static_cast<std::size_t>(length) >= target.size()) {
      reason = ErrorText(ENAMETOOLONG);
      return false;
    }
    target.resize(static_cast<std::size_t>(length));
    path = !target.empty() && target.front() == '/' ? target : FolderOf(path) + target;
  }
}

bool ReadAll(int fd, std::string& bytes, std::string& reason) {
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      reason = ErrorText(errno);
      return false;
    }
    if (n == 0) return true;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
}

bool WriteAll(int fd, std::string_view bytes, std::string& reason) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      reason = ErrorText(errno);
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

std::string ReplaceFileContents(const std::string& path, const FileEdit& edit) {
  if (path.empty()) return ErrorText(ENOENT);
  std::string target = path;
  std::string reason;
  if (!FollowLinks(target, reason)) return reason;

  std::string current;
  bool exists = false;
  struct stat old {};
  if (::lstat(target.c_str(), &old) == 0) {
    // Never opened unless regular: a FIFO would wait for a writer, a device
    // may never end.
    if (S_ISDIR(old.st_mode)) return ErrorText(EISDIR);
    if (!S_ISREG(old.st_mode)) return "not a regular file";
    // O_NONBLOCK: should a FIFO take its place meanwhile, the open must not
    // wait either; fstat then tells.
    Fd file(::open(target.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC));
    if (!file) return ErrorText(errno);
    if (::fstat(file.get(), &old) != 0) return ErrorText(errno);
    if (!S_ISREG(old.st_mode)) return "not a regular file";
    // The file is replaced rather than written to, which its folder allows;
    // a file the operator made read-only stays as it is all the same, for
    // root too.
    if (::access(target.c_str(), W_OK) != 0) return ErrorText(errno);
    if ((old.st_mode & 0222) == 0) return ErrorText(EACCES);
    if (!ReadAll(file.get(), current, reason)) return reason;
    exists = true;
  } else if (errno != ENOENT) {
    return ErrorText(errno);
  }

  std::string replacement;
  if (!edit(exists ? &current : nullptr, replacement, reason)) return reason;

  // In the same folder, so that the rename is one step on one file system.
  const std::string folder = FolderOf(target);
  const std::string prefix =
      folder + "." + target.substr(folder.size()) + "." + std::to_string(::getpid()) + ".";
  TempFile temp;
  Fd out;
  for (int attempt = 0; !out; ++attempt) {
    std::string name = prefix + std::to_string(attempt) + ".tmp";
    // A new file gets what a plain create gives: 0666 less the umask.
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          exists ? 0600 : 0666);
    if (fd < 0) {
      if (errno != EEXIST || attempt == 99) return ErrorText(errno);
      continue;
    }
    temp.Own(std::move(name));
    out.Take(fd);
  }
  if (exists) {
    // Only root may give a file away; anyone else keeps the file as theirs.
    if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
      const int given = ::fchown(out.get(), old.st_uid, old.st_gid);
      (void)given;
    }
    if (::fchmod(out.get(), old.st_mode & 07777) != 0) return ErrorText(errno);
  }
  if (!WriteAll(out.get(), replacement, reason)) return reason;
  if (::fsync(out.get()) != 0) return ErrorText(errno);
  if (out.Close() != 0) return ErrorText(errno);
  if (::rename(temp.path().c_str(), target.c_str()) != 0) return ErrorText(errno);
  temp.Release();

  // The rename itself reaches the disk with the folder. Should that fail, the
  // new file is in place all the same, so it is not reported as unsaved.
  Fd dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir) {
    const int synced = ::fsync(dir.get());
    (void)synced;
  }
  return {};
}
