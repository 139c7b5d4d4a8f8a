// SaveReferences on disk: what it writes, and that a failure leaves params.cfg
// as it was with nothing else behind.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "config/config_writer.h"

namespace fs = std::filesystem;

namespace {

// Both values have short exact texts, "175.5" and "-2.25", which the expected files spell out.
constexpr float kAzi = 175.5f;
constexpr float kEle = -2.25f;
// A missing file gets just the two lines, with LF ends.
const std::string kNewFile = "[aziref]=175.5\n[eleref]=-2.25\n";
// CR LF lines, a remark after the aziref number, and no eleref line.
const std::string kOldFile = "# mount\r\n[aziref]=180 ; south\r\n[comport]=COM3\r\n";
// The aziref number is swapped in place with "; south" kept, and the missing eleref line is
// appended with the file's CR LF.
const std::string kOldFileSaved =
    "# mount\r\n[aziref]=175.5 ; south\r\n[comport]=COM3\r\n"
    "[eleref]=-2.25\r\n";

// Reads the whole file as bytes; a missing file gives an empty string, because the iterator over
// an unopened stream starts at its end.
std::string Contents(const fs::path& path) {
  std::ifstream in(path, std::ios::in | std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// trunc makes each write replace the whole file.
void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::out | std::ios::binary | std::ios::trunc);
  out << bytes;
}

// The names in a folder, sorted, separated by blanks.
std::string Entries(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  // The error_code form does not throw; a folder that cannot be listed gives its message in
  // parentheses instead of names.
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
    names.push_back(entry.path().filename().string());
  }
  if (error) return "(" + error.message() + ")";
  // Sorted so the listing does not depend on directory order; any file a save leaves behind shows
  // up here.
  std::sort(names.begin(), names.end());
  std::string out;
  for (const std::string& name : names) out += (out.empty() ? "" : " ") + name;
  return out;
}

// A folder of its own for each test, removed afterwards.
class SaveReferencesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Named after the test, so each test gets a different folder; remove_all first clears a
    // leftover from an earlier run.
    folder_ = fs::temp_directory_path() / ("ct_save_" + std::string(info->name()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override {
    std::error_code error;
#ifndef _WIN32
    // A test may leave the folder without write rights (0555), so owner rights are added back
    // before remove_all. Passing error_code keeps a failure here from throwing in TearDown.
    fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::add, error);
#endif
    fs::remove_all(folder_, error);
  }

  fs::path Cfg() const {
    return folder_ / "params.cfg";
  }

  fs::path folder_;
};

TEST_F(SaveReferencesTest, CreatesAMissingFileWithTheTwoLines) {
  const TSaveResult result = SaveReferences(Cfg().string(), kAzi, kEle);
  EXPECT_TRUE(result.saved) << result.reason;
  EXPECT_EQ(Contents(Cfg()), kNewFile);
  // Only params.cfg is in the folder, so no temporary file remains after a success.
  EXPECT_EQ(Entries(folder_), "params.cfg");
}

TEST_F(SaveReferencesTest, ReplacesAnExistingFile) {
  WriteFile(Cfg(), kOldFile);
  const TSaveResult result = SaveReferences(Cfg().string(), kAzi, kEle);
  EXPECT_TRUE(result.saved) << result.reason;
  EXPECT_EQ(Contents(Cfg()), kOldFileSaved);
  EXPECT_EQ(Entries(folder_), "params.cfg");
  // Saved again over its own result.
  EXPECT_TRUE(SaveReferences(Cfg().string(), 1, 2).saved);
  EXPECT_EQ(Contents(Cfg()), "# mount\r\n[aziref]=1 ; south\r\n[comport]=COM3\r\n[eleref]=2\r\n");
}

TEST_F(SaveReferencesTest, FailuresLeaveEverythingAsItWas) {
  // A text the rewrite refuses.
  const std::string crOnly = "[aziref]=180\r[eleref]=0\r";
  WriteFile(Cfg(), crOnly);
  TSaveResult result = SaveReferences(Cfg().string(), kAzi, kEle);
  EXPECT_FALSE(result.saved);
  EXPECT_EQ(result.reason, "its lines end in CR alone, so it reads as one line");
  // The refused file stays byte for byte the same.
  EXPECT_EQ(Contents(Cfg()), crOnly);
  EXPECT_EQ(Entries(folder_), "params.cfg");
  fs::remove(Cfg());

  // A folder by the name.
  fs::create_directory(Cfg());
  result = SaveReferences(Cfg().string(), kAzi, kEle);
  EXPECT_FALSE(result.saved);
  // The reason is the system's error text for a name that is a directory.
  EXPECT_EQ(result.reason, "Is a directory");
  EXPECT_TRUE(fs::is_directory(Cfg()));
  // Nothing was created inside that folder.
  EXPECT_EQ(Entries(Cfg()), "");
  EXPECT_EQ(Entries(folder_), "params.cfg");

  // A folder on the way that is not there.
  const fs::path missing = folder_ / "gone" / "params.cfg";
  result = SaveReferences(missing.string(), kAzi, kEle);
  EXPECT_FALSE(result.saved);
  // Only checks that some reason is given; its wording is not fixed here.
  EXPECT_FALSE(result.reason.empty());
  EXPECT_EQ(Entries(folder_), "params.cfg");

  // An empty path must fail rather than save anywhere.
  EXPECT_FALSE(SaveReferences("", kAzi, kEle).saved);
}

// Made read-only by its owner (on Windows the read-only attribute): kept
// as it is, even for root, who could replace it.
TEST_F(SaveReferencesTest, AReadOnlyFileStaysAsItIs) {
  WriteFile(Cfg(), kOldFile);
  const fs::perms readOnly = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  fs::permissions(Cfg(), readOnly);
  const TSaveResult result = SaveReferences(Cfg().string(), kAzi, kEle);
  EXPECT_FALSE(result.saved);
#ifdef _WIN32
  // The system's text, which Wine words otherwise.
  EXPECT_NE(result.reason.find("ccess"), std::string::npos) << result.reason;
#else
  EXPECT_EQ(result.reason, "Permission denied");
#endif
  EXPECT_EQ(Contents(Cfg()), kOldFile);
  // The mode is checked as well, so the save must not have changed permissions to get in.
  EXPECT_EQ(fs::status(Cfg()).permissions() & fs::perms::all, readOnly);
  EXPECT_EQ(Entries(folder_), "params.cfg");
  // The write right is restored so the file can be removed afterwards.
  fs::permissions(Cfg(), fs::perms::owner_write, fs::perm_options::add);
}

#ifndef _WIN32

// The tests that need POSIX: modes, links, FIFOs, other users, mounts.

mode_t ModeOf(const fs::path& path) {
  // Returns permission and special bits only, or 0 when stat fails, a mode no case expects.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

TEST_F(SaveReferencesTest, KeepsThePermissionsOfTheFile) {
  // Modes that differ in group, others and execute bits; each must survive the replacement.
  for (const mode_t mode : {0640, 0604, 0755}) {
    SCOPED_TRACE(mode);
    WriteFile(Cfg(), kOldFile);
    ASSERT_EQ(::chmod(Cfg().c_str(), mode), 0);
    const TSaveResult result = SaveReferences(Cfg().string(), kAzi, kEle);
    EXPECT_TRUE(result.saved) << result.reason;
    EXPECT_EQ(Contents(Cfg()), kOldFileSaved);
    EXPECT_EQ(ModeOf(Cfg()), mode);
    EXPECT_EQ(Entries(folder_), "params.cfg");
  }
}

TEST_F(SaveReferencesTest, ANewFileGetsWhatAPlainCreateGives) {
  for (const mode_t mask : {022, 077, 002}) {
    SCOPED_TRACE(mask);
    fs::remove(Cfg());
    // umask is process-wide, so it is restored right after the save, before the checks.
    const mode_t before = ::umask(mask);
    const TSaveResult result = SaveReferences(Cfg().string(), kAzi, kEle);
    ::umask(before);
    EXPECT_TRUE(result.saved) << result.reason;
    // The same as a plain create with 0666 under the mask: 022 gives 0644, 077 gives 0600, and 002
    // gives 0664.
    EXPECT_EQ(ModeOf(Cfg()), 0666 & ~mask);
  }
}

TEST_F(SaveReferencesTest, ReplacesTheFileALinkNamesAndKeepsTheLink) {
  struct Case {
    std::string name;
    std::string link;   // the link's text, relative to folder_
    bool targetExists;  // else the save creates it
  };
  const std::vector<Case> cases = {
      {"relative link", "real/params.cfg", true},
      {"absolute link", (fs::absolute(folder_) / "real" / "params.cfg").string(), true},
      {"link to a file not there yet", "real/params.cfg", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder_ / "real");
    fs::remove(Cfg());
    fs::create_directory(folder_ / "real");
    if (c.targetExists) WriteFile(folder_ / "real" / "params.cfg", kOldFile);
    // params.cfg becomes a symlink whose text is the case's link.
    fs::create_symlink(c.link, Cfg());
    const TSaveResult result = SaveReferences(Cfg().string(), kAzi, kEle);
    EXPECT_TRUE(result.saved) << result.reason;
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(Cfg())));
    // The link keeps its exact text, so the save wrote through it instead of replacing the link
    // with a file.
    EXPECT_EQ(fs::read_symlink(Cfg()).string(), c.link);
    EXPECT_EQ(Contents(folder_ / "real" / "params.cfg"), c.targetExists ? kOldFileSaved : kNewFile);
    // Only the link and the real folder are at the top, with no temporary file beside either.
    EXPECT_EQ(Entries(folder_), "params.cfg real");
    EXPECT_EQ(Entries(folder_ / "real"), "params.cfg");
  }
}

// Runs `body` in a child process and returns what it reports: the child can
// change its user, its folder or its mounts without touching the test's own.
// A child that hangs (a FIFO opened for reading) is ended by an alarm.
std::string InChild(const std::function<std::string()>& body) {
  int fds[2];
  if (::pipe(fds) != 0) return "pipe failed";
  const pid_t pid = ::fork();
  if (pid < 0) return "fork failed";
  if (pid == 0) {
    ::close(fds[0]);
    ::alarm(20);
    // body runs only in the child; its string is the one thing sent back, through the pipe.
    const std::string report = body();
    const char* data = report.data();
    std::size_t left = report.size();
    // write may take fewer bytes than asked, so the loop continues from where it stopped; a failed
    // write ends the report early.
    while (left > 0) {
      const ssize_t n = ::write(fds[1], data, left);
      if (n <= 0) break;
      data += n;
      left -= static_cast<std::size_t>(n);
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string report;
  char buffer[512];
  ssize_t n = 0;
  // read sees end of file only once every write end is closed: the parent's was closed above, and
  // the child's closes when it exits.
  while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) {
    report.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child killed by a signal, such as the alarm after 20 seconds, reports that instead of a
  // partial text.
  if (WIFSIGNALED(status)) return "child ended by signal " + std::to_string(WTERMSIG(status));
  return report;
}

// Turns a result into one string, so a whole child report compares in one EXPECT_EQ.
std::string Outcome(const TSaveResult& result) {
  return result.saved ? "saved" : "not saved: " + result.reason;
}

TEST_F(SaveReferencesTest, AFifoIsNeverOpened) {
  // A FIFO in place of the file; opening it for reading would block until a writer appeared.
  ASSERT_EQ(::mkfifo(Cfg().c_str(), 0644), 0);
  const std::string cfg = Cfg().string();
  const std::string report = InChild([&] {
    const std::string outcome = Outcome(SaveReferences(cfg, kAzi, kEle));
    return outcome + " | " + Entries(folder_);
  });
  // The FIFO must be refused by its type and remain the only entry.
  EXPECT_EQ(report, "not saved: not a regular file | params.cfg");
}

TEST_F(SaveReferencesTest, AFolderTheUserMayNotWriteTo) {
  // The file itself anyone may write: only the folder keeps the save out.
  WriteFile(Cfg(), kOldFile);
  ASSERT_EQ(::chmod(Cfg().c_str(), 0666), 0);
  const std::string cfg = Cfg().string();
  const std::string report = InChild([&]() -> std::string {
    if (::geteuid() == 0) {
      // root writes anywhere: the save runs as nobody, in a folder of root's.
      if (::chmod(folder_.c_str(), 0755) != 0)
        return "skip: chmod: " + std::string(std::strerror(errno));
      // Groups are dropped first, then the group id, then the user id, since after setuid the
      // process can no longer change the other two.
      if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) {
        return "skip: cannot become nobody: " + std::string(std::strerror(errno));
      }
      // The comparison afterwards needs to read the file as that user, so the case skips if it
      // cannot.
      if (::access(cfg.c_str(), R_OK) != 0) return "skip: nobody cannot reach " + cfg;
    } else if (::chmod(folder_.c_str(), 0555) != 0) {
      return "skip: chmod: " + std::string(std::strerror(errno));
    }
    // The file is writable but the folder is not, and the save must still fail and leave the file
    // unchanged.
    const std::string outcome = Outcome(SaveReferences(cfg, kAzi, kEle));
    return outcome + " | " + Entries(folder_) + " | " +
           (Contents(cfg) == kOldFile ? "unchanged" : "changed");
  });
  // A child that could not set up its case reports a skip rather than a failure.
  if (report.rfind("skip: ", 0) == 0) GTEST_SKIP() << report;
  EXPECT_EQ(report, "not saved: Permission denied | params.cfg | unchanged");
}

TEST_F(SaveReferencesTest, AFullFileSystem) {
  const std::string report = InChild([&]() -> std::string {
    // A mount of the child's own, gone with it.
    if (::unshare(CLONE_NEWNS) != 0) {
      return "skip: no mount namespace (" + std::string(std::strerror(errno)) + ")";
    }
    // All mounts are made private first, so the tmpfs stays inside the child's namespace.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("ct-full", folder_.c_str(), "tmpfs", 0, "size=64k") != 0) {
      return "skip: cannot mount a tmpfs (" + std::string(std::strerror(errno)) + ")";
    }
    // The old file goes in first, then the filler takes what is left of the 64k, so no new file
    // can be written.
    WriteFile(Cfg(), kOldFile);
    {
      std::ofstream filler(folder_ / "filler", std::ios::binary);
      const std::string block(4096, 'x');
      // Up to 64 blocks of 4096 bytes, stopping at the first failed write.
      for (int i = 0; i < 64 && filler; ++i) filler.write(block.data(), block.size());
      filler.flush();
    }
    const std::string outcome = Outcome(SaveReferences(Cfg().string(), kAzi, kEle));
    return outcome + " | " + Entries(folder_) + " | " +
           (Contents(Cfg()) == kOldFile ? "unchanged" : "changed");
  });
  if (report.rfind("skip: ", 0) == 0) GTEST_SKIP() << report;
  // The filler and the old file remain, with no partial file beside them.
  EXPECT_EQ(report, "not saved: No space left on device | filler params.cfg | unchanged");
}

TEST_F(SaveReferencesTest, TheFolderIsGone) {
  const fs::path gone = folder_ / "gone";
  const std::string report = InChild([&]() -> std::string {
    fs::create_directory(gone);
    // The child works in a folder it has then removed, so a save under a relative name has nowhere
    // to go.
    if (::chdir(gone.c_str()) != 0 || ::rmdir(gone.c_str()) != 0) {
      return "skip: " + std::string(std::strerror(errno));
    }
    return Outcome(SaveReferences("params.cfg", kAzi, kEle));
  });
  if (report.rfind("skip: ", 0) == 0) GTEST_SKIP() << report;
  EXPECT_EQ(report, "not saved: No such file or directory");
  // The removed folder is gone in the parent's view too.
  EXPECT_EQ(Entries(folder_), "");
}

#endif  // _WIN32

}  // namespace
