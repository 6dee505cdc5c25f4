/*
 * Tests WriteVersion, which records a module's version under [Versions] in the ini file the
 * suite's programs share while holding a named mutex, and ParentDir, which resolves the folder
 * above a given one. Each VersionTest puts a tag built from the process id and test name into
 * VORN_IPC_TAG, so that every test and process gets a value of its own, and shortens the mutex
 * wait through SetVersionWaitForTest, restoring it afterwards. A forked THoldingChild holds the
 * mutex to show waiting, giving up and taking an abandoned mutex. TFullDisk and spoiled files show
 * that a failed write raises, leaves the file unchanged and still releases the mutex.
 */
#include "link/Version.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/NamedMutex.h"
#include "support/FileContent.h"
#include "support/HoldingChild.h"
#include "support/TempDir.h"

namespace {

using namespace suitelink;
using platform::TNamedMutex;

// Another program of the suite holding the version mutex until it is killed; it reports 'y'
// when it owns the mutex.
void holdTheVersionMutex(const THoldingChild::TReport& report) {
  auto held = TNamedMutex::Create(kVersionMutexName, true, nullptr);
  // The parent asserts on this answer before it times anything, so a child that failed to take the
  // mutex cannot pass for a busy one.
  report(held->Owned() ? 'y' : 'n');
}

class VersionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    setenv("VORN_IPC_TAG", ("_versiontest_" + std::to_string(getpid()) + "_" + test).c_str(), 1);
    // The previous wait is kept so that TearDown restores it even when a test has changed the wait
    // again.
    previousWait_ = SetVersionWaitForTest(kVersionWaitMs);
  }
  void TearDown() override {
    SetVersionWaitForTest(previousWait_);
    unsetenv("VORN_IPC_TAG");
  }

  std::string ini() const { return dir.path() + "/version.ini"; }

  TempDir dir;

 private:
  int previousWait_ = kVersionWaitMs;
};

// Only the Sound value changes: the CRLF endings, the other entries, the other section and a value
// holding '=' come out byte for byte, and a second run gives the same bytes.
TEST_F(VersionTest, WritesTheModulesVersionAndASecondRunReplacesIt) {
  const std::string before = "[Versions]\r\nFMC=B12.1\r\nSound=B59.9.9\r\n\r\n[Paths]\r\nX=a=b\r\n";
  const std::string after = "[Versions]\r\nFMC=B12.1\r\nSound=B60.0.6\r\n\r\n[Paths]\r\nX=a=b\r\n";
  dir.touch("version.ini", before);

  WriteVersion("Sound", ini());
  EXPECT_EQ(FileContent(ini()), after);
  WriteVersion("Sound", ini());
  EXPECT_EQ(FileContent(ini()), after);
}

TEST_F(VersionTest, CreatesTheFileWhenMissing) {
  WriteVersion("Sound", ini());
  // A new file gets LF endings and a single section with the one entry.
  EXPECT_EQ(FileContent(ini()), "[Versions]\nSound=B60.0.6\n");
}

// The write must wait the whole 200 ms, return without an exception and create nothing while the
// child owns the mutex.
TEST_F(VersionTest, GivesUpWithoutWritingWhileAnotherProgramHoldsTheMutex) {
  THoldingChild holder(holdTheVersionMutex);
  ASSERT_EQ(holder.Report(), 'y');
  SetVersionWaitForTest(200);

  const auto start = std::chrono::steady_clock::now();
  EXPECT_NO_THROW(WriteVersion("Sound", ini()));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
  EXPECT_FALSE(std::filesystem::exists(ini()));
}

// With a wait of 0, the write succeeds only if the mutex left by the killed owner is taken without
// waiting.
TEST_F(VersionTest, TakesAnAbandonedMutexAtOnce) {
  THoldingChild holder(holdTheVersionMutex);
  ASSERT_EQ(holder.Report(), 'y');
  holder.Kill();
  SetVersionWaitForTest(0);

  WriteVersion("Sound", ini());
  EXPECT_EQ(FileContent(ini()), "[Versions]\nSound=B60.0.6\n");
}

TEST_F(VersionTest, AFileThatCannotBeWrittenRaisesAfterTheMutexIsReleased) {
  const std::string path = dir.path() + "/missing/version.ini";
  SetVersionWaitForTest(0);
  try {
    WriteVersion("Sound", path);
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Unable to write to " + path);
  }
  // Taking the mutex at once through a second handle shows that the exception did not leave it
  // held.
  auto other = TNamedMutex::Create(kVersionMutexName, false, nullptr);
  EXPECT_EQ(other->Wait(0), TNamedMutex::TWaitResult::Acquired);
}

// A disk that takes only so many bytes of a file, as a full one would: writes past it fail.
class TFullDisk {
 public:
  // The soft limit drops to bytes and the hard limit stays. SIGXFSZ is ignored so that a write
  // past the limit fails instead of ending the test process.
  explicit TFullDisk(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &previous_);
    previousSignal_ = signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{bytes, previous_.rlim_max};
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~TFullDisk() {
    setrlimit(RLIMIT_FSIZE, &previous_);
    signal(SIGXFSZ, previousSignal_);
  }
  TFullDisk(const TFullDisk&) = delete;
  TFullDisk& operator=(const TFullDisk&) = delete;

 private:
  rlimit previous_{};
  sighandler_t previousSignal_;
};

// The suite's programs share the file: whatever stops the write, the file stays whole, and
// something that is not a file is reported without the module waiting on it.
TEST_F(VersionTest, AWriteThatFailsLeavesTheFileAsItWas) {
  // A hundred other entries make the file large enough that half its size stops the rewrite
  // partway.
  std::string others;
  for (int i = 0; i < 100; ++i) others += "Program" + std::to_string(i) + "=B1.2.3\n";
  const std::string before = "[Versions]\n" + others + "Sound=B59.9.9\n";
  struct Case {
    const char* name;
    std::function<void()> spoil;
    bool fullDisk = false;
  };
  const Case cases[] = {
      {"a full disk", [] {}, true},
      {"a FIFO",
       [&] {
         std::filesystem::remove(ini());
         ASSERT_EQ(::mkfifo(ini().c_str(), 0644), 0);
       }},
      {"read-only, for root as well", [&] { ASSERT_EQ(::chmod(ini().c_str(), 0444), 0); }},
  };
  SetVersionWaitForTest(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(ini());
    dir.touch("version.ini", before);
    c.spoil();
    // The mode before the write is kept, to show that the failed write did not replace the FIFO or
    // the read-only file.
    struct stat old {};
    ASSERT_EQ(::stat(ini().c_str(), &old), 0);
    try {
      std::optional<TFullDisk> full;
      // The limit is set inside the try so it is lifted before the file is read back below.
      if (c.fullDisk) full.emplace(before.size() / 2);
      WriteVersion("Sound", ini());
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), "Unable to write to " + ini());
    }
    struct stat after {};
    ASSERT_EQ(::stat(ini().c_str(), &after), 0);
    EXPECT_EQ(after.st_mode, old.st_mode);
    // Only a regular file is read back, since opening the FIFO for reading would block.
    if (S_ISREG(after.st_mode)) {
      EXPECT_EQ(FileContent(ini()), before);
    }
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"version.ini"});  // nothing left beside it
    auto other = TNamedMutex::Create(kVersionMutexName, false, nullptr);
    EXPECT_EQ(other->Wait(0), TNamedMutex::TWaitResult::Acquired);
  }
}

// Written through a link, the link stays and its file keeps its permission bits.
TEST_F(VersionTest, ALinkedFileIsWrittenThroughTheLinkWithItsMode) {
  const std::string real = dir.touch("shared/version.ini", "[Versions]\nFMC=B12.1\n");
  ASSERT_EQ(::chmod(real.c_str(), 0664), 0);
  // The relative target resolves from the link's own folder, so the link points at
  // shared/version.ini.
  std::filesystem::create_symlink("shared/version.ini", ini());
  SetVersionWaitForTest(0);
  WriteVersion("Sound", ini());
  EXPECT_TRUE(std::filesystem::is_symlink(ini()));
  EXPECT_EQ(FileContent(real), "[Versions]\nFMC=B12.1\nSound=B60.0.6\n");
  struct stat status {};
  ASSERT_EQ(::stat(real.c_str(), &status), 0);
  // Masking with 07777 compares the permission bits and ignores the file-type bits.
  EXPECT_EQ(status.st_mode & 07777, 0664u);
}

struct TParentCase {
  const char* folder;
  const char* parent;
};

TEST(ParentDirTest, GivesTheAbsoluteFolderAboveWithoutATrailingSeparator) {
  const TParentCase cases[] = {
      {"/suite/sound/", "/suite"},
      {"/suite/sound", "/suite"},
      {"//suite///sound//", "/suite"},
      {"/suite/./sound/../sound", "/suite"},
      {"/suite", "/"},
      {"/", "/"},
  };
  // Doubled and trailing separators, "." and ".." are all resolved, and the root is its own
  // parent.
  for (const TParentCase& c : cases) EXPECT_EQ(ParentDir(c.folder), c.parent) << c.folder;
}

TEST(ParentDirTest, ARelativeFolderCountsFromTheCurrentFolder) {
  const std::filesystem::path current = std::filesystem::current_path();
  // A relative folder is joined to the current folder, so "." gives the parent of the current
  // folder.
  EXPECT_EQ(ParentDir("suite/sound/"), (current / "suite").string());
  EXPECT_EQ(ParentDir("."), current.parent_path().string());
}

}  // namespace
