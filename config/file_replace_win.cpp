#include "config/file_replace.h"

#include <windows.h>

#include <algorithm>
#include <string_view>

#include "config/system_message.h"

namespace {

// The system's text for an error code, or its number.
std::string SystemText(DWORD code) {
  const std::string text = SystemMessage(code);
  return text.empty() ? "error " + std::to_string(code) : text;
}

std::string LastErrorText() {
  return SystemText(::GetLastError());
}

// The path in UTF-16, read as the ANSI code page, as the narrow file functions do.
std::wstring Wide(const std::string& text) {
  const int length = static_cast<int>(text.size());
  const int n = ::MultiByteToWideChar(CP_ACP, 0, text.data(), length, nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  if (n > 0) ::MultiByteToWideChar(CP_ACP, 0, text.data(), length, out.data(), n);
  return out;
}

// Closes the handle it owns.
class Handle {
 public:
  explicit Handle(HANDLE h = INVALID_HANDLE_VALUE) : h_(h) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (h_ != INVALID_HANDLE_VALUE) ::CloseHandle(h_);
  }

  HANDLE get() const { return h_; }
  explicit operator bool() const { return h_ != INVALID_HANDLE_VALUE; }
  void Take(HANDLE h) { h_ = h; }

  bool Close() {
    const BOOL closed = ::CloseHandle(h_);
    h_ = INVALID_HANDLE_VALUE;
    return closed != FALSE;
  }

 private:
  HANDLE h_;
};

// Removes the temporary file unless it was put in place.
class TempFile {
 public:
  TempFile() = default;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    if (!path_.empty()) ::DeleteFileW(path_.c_str());
  }

  void Own(std::wstring path) { path_ = std::move(path); }
  const std::wstring& path() const { return path_; }
  void Release() { path_.clear(); }

 private:
  std::wstring path_;
};

// The folder of `path` with its separator; "" for a bare name.
std::wstring FolderOf(const std::wstring& path) {
  const std::size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

// The name of the file an open handle reaches, through any symbolic link.
bool FinalPath(HANDLE file, std::wstring& path, std::string& reason) {
  std::wstring name(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetFinalPathNameByHandleW(file, name.data(), static_cast<DWORD>(name.size()),
                                                FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) {
      reason = LastErrorText();
      return false;
    }
    if (n < name.size()) {
      name.resize(n);
      path = std::move(name);
      return true;
    }
    name.resize(n);
  }
}

bool ReadAll(HANDLE file, std::string& bytes, std::string& reason) {
  char buffer[65536];
  for (;;) {
    DWORD n = 0;
    if (!::ReadFile(file, buffer, sizeof buffer, &n, nullptr)) {
      reason = LastErrorText();
      return false;
    }
    if (n == 0) return true;
    bytes.append(buffer, n);
  }
}

bool WriteAll(HANDLE file, std::string_view bytes, std::string& reason) {
  while (!bytes.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 20));
    DWORD n = 0;
    if (!::WriteFile(file, bytes.data(), chunk, &n, nullptr)) {
      reason = LastErrorText();
      return false;
    }
    bytes.remove_prefix(n);
  }
  return true;
}

}  // namespace

std::string ReplaceFileContents(const std::string& path, const FileEdit& edit) {
  if (path.empty()) return SystemText(ERROR_FILE_NOT_FOUND);
  std::wstring target = Wide(path);
  std::string reason;

  std::string current;
  bool exists = false;
  DWORD attributes = ::GetFileAttributesW(target.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = ::GetLastError();
    if (error != ERROR_FILE_NOT_FOUND) return SystemText(error);
  } else {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return "Is a directory";
    Handle file(::CreateFileW(target.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return LastErrorText();
    if (::GetFileType(file.get()) != FILE_TYPE_DISK) return "not a regular file";
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
      // A link: the file it names is the one replaced, the link stays.
      if (!FinalPath(file.get(), target, reason)) return reason;
      attributes = ::GetFileAttributesW(target.c_str());
      if (attributes == INVALID_FILE_ATTRIBUTES) return LastErrorText();
    }
    // MoveFileEx would refuse it at the end; saying so before anything is
    // written leaves nothing to clean up.
    if (attributes & FILE_ATTRIBUTE_READONLY) return SystemText(ERROR_ACCESS_DENIED);
    if (!ReadAll(file.get(), current, reason)) return reason;
    exists = true;
  }

  std::string replacement;
  if (!edit(exists ? &current : nullptr, replacement, reason)) return reason;

  // In the same folder, so that the move is a rename on one volume.
  const std::wstring folder = FolderOf(target);
  const std::wstring prefix = folder + L"." + target.substr(folder.size()) + L"." +
                              std::to_wstring(::GetCurrentProcessId()) + L".";
  TempFile temp;
  Handle out;
  for (int attempt = 0; !out; ++attempt) {
    std::wstring name = prefix + std::to_wstring(attempt) + L".tmp";
    const HANDLE h = ::CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      const DWORD error = ::GetLastError();
      if ((error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) || attempt == 99) {
        return SystemText(error);
      }
      continue;
    }
    temp.Own(std::move(name));
    out.Take(h);
  }
  if (!WriteAll(out.get(), replacement, reason)) return reason;
  if (!::FlushFileBuffers(out.get())) return LastErrorText();
  if (!out.Close()) return LastErrorText();
  // The attributes a file keeps across an edit.
  constexpr DWORD kKept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                          FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
  if (exists && (attributes & kKept) != 0 &&
      !::SetFileAttributesW(temp.path().c_str(), attributes & kKept)) {
    return LastErrorText();
  }
  if (!::MoveFileExW(temp.path().c_str(), target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return LastErrorText();
  }
  temp.Release();
  return {};
}
