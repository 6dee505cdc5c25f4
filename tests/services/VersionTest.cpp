#include "link/Version.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/NamedMutex.h"
#include "support/FileContent.h"
#include "support/TempDir.h"

namespace {

using namespace suitelink;
using platform::TNamedMutex;

// Another program of the suite, in a child process, holding the version mutex until it is
// killed.
class TMutexHolder {
 public:
  TMutexHolder() {
    int ready[2];
    if (pipe(ready) != 0) std::abort();
    pid_ = fork();
    if (pid_ == 0) {
      auto held = TNamedMutex::Create(kVersionMutexName, true, nullptr);
      (void)!write(ready[1], held->Owned() ? "y" : "n", 1);
      pause();
      _exit(0);
    }
    char owned = 'n';
    (void)!read(ready[0], &owned, 1);
    owned_ = owned == 'y';
    close(ready[0]);
    close(ready[1]);
  }
  ~TMutexHolder() { kill(); }
  TMutexHolder(const TMutexHolder&) = delete;
  TMutexHolder& operator=(const TMutexHolder&) = delete;

  bool owned() const { return owned_; }
  // Ends the holder without a release, abandoning the mutex.
  void kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  bool owned_ = false;
};

class VersionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    setenv("VORN_IPC_TAG", ("_versiontest_" + std::to_string(getpid()) + "_" + test).c_str(), 1);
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
  EXPECT_EQ(FileContent(ini()), "[Versions]\nSound=B60.0.6\n");
}

TEST_F(VersionTest, GivesUpWithoutWritingWhileAnotherProgramHoldsTheMutex) {
  TMutexHolder holder;
  ASSERT_TRUE(holder.owned());
  SetVersionWaitForTest(200);

  const auto start = std::chrono::steady_clock::now();
  EXPECT_NO_THROW(WriteVersion("Sound", ini()));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
  EXPECT_FALSE(std::filesystem::exists(ini()));
}

TEST_F(VersionTest, TakesAnAbandonedMutexAtOnce) {
  TMutexHolder holder;
  ASSERT_TRUE(holder.owned());
  holder.kill();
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
  auto other = TNamedMutex::Create(kVersionMutexName, false, nullptr);
  EXPECT_EQ(other->Wait(0), TNamedMutex::TWaitResult::Acquired);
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
  for (const TParentCase& c : cases) EXPECT_EQ(ParentDir(c.folder), c.parent) << c.folder;
}

TEST(ParentDirTest, ARelativeFolderCountsFromTheCurrentFolder) {
  const std::filesystem::path current = std::filesystem::current_path();
  EXPECT_EQ(ParentDir("suite/sound/"), (current / "suite").string());
  EXPECT_EQ(ParentDir("."), current.parent_path().string());
}

}  // namespace
