#include "platform/ReplaceFile.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <system_error>

#include "platform/ReadFile.h"
#include "support/FileContent.h"
#include "support/FileMode.h"
#include "support/ImmutableFolder.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using platform::ReplaceFile;
using platform::ReplacementPath;

mode_t currentUmask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

class ReplaceFileTest : public ::testing::Test {
 protected:
  TempDir dir;
  std::string target = dir.path() + "/sounds.xml";
};

TEST_F(ReplaceFileTest, CreatesAMissingFileAndReplacesAnExistingOneWithItsPermissions) {
  ReplaceFile(target, "first\n");
  EXPECT_EQ(FileContent(target), "first\n");
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  ReplaceFile(target, "second");
  EXPECT_EQ(FileContent(target), "second");
  struct stat status {};
  ASSERT_EQ(::stat(target.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640u);
  EXPECT_FALSE(fs::exists(ReplacementPath(target)));
}

TEST_F(ReplaceFileTest, ALeftoverOfAnInterruptedSaveOrALinkAtItsNameIsNotFollowed) {
  const std::string elsewhere = dir.touch("elsewhere.txt", "keep");
  fs::create_symlink(elsewhere, ReplacementPath(target));
  ReplaceFile(target, "new");
  EXPECT_EQ(FileContent(target), "new");
  EXPECT_EQ(FileContent(elsewhere), "keep");
  EXPECT_FALSE(fs::is_symlink(target));
}

// Root ignores permission bits, so the failures are made in ways that stop root as well.
TEST_F(ReplaceFileTest, AFailedSaveRaisesNamesTheFileAndLeavesTheOldOneWhole) {
  struct Case {
    const char* name;
    std::string target;
    void (*block)(const std::string& target);
  };
  const Case cases[] = {
      {"replacement name taken by a folder", target,
       [](const std::string& t) { fs::create_directories(ReplacementPath(t) + "/x"); }},
      {"target is a folder that is not empty", dir.path() + "/folder",
       [](const std::string& t) { fs::create_directories(t + "/x"); }},
      {"folder missing", dir.path() + "/missing/sounds.xml", [](const std::string&) {}},
  };
  dir.touch("sounds.xml", "old");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.block(c.target);
    try {
      ReplaceFile(c.target, "new");
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& error) {
      EXPECT_NE(std::string(error.what()).find(c.target), std::string::npos) << error.what();
    }
    EXPECT_FALSE(fs::is_regular_file(ReplacementPath(c.target)));
  }
  EXPECT_EQ(FileContent(target), "old");
  EXPECT_TRUE(fs::is_directory(dir.path() + "/folder/x"));
}

// What the user set up at the file's name stays as the user meant it: a link keeps leading to
// the file, which gets the new text in its own folder with its mode; a file that its permission
// bits make read-only (for root as well) or something other than a file is not replaced.
TEST_F(ReplaceFileTest, LinksModesAndWhatMayNotBeWrittenAreKept) {
  struct Case {
    const char* name;
    std::function<void()> prepare;  // sets up the name target
    bool replaced;                  // else: std::system_error or TNotRegularFile naming target
    std::string file;               // the regular file that holds the text afterwards
    mode_t mode;                    // that file's permission bits afterwards
  };
  const std::string real = dir.path() + "/settings/real.xml";
  const auto file = [](const std::string& path, mode_t mode) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << "old";
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
  };
  const Case cases[] = {
      {"a relative link to a file in another folder",
       [&] {
         file(real, 0640);
         fs::create_symlink("settings/real.xml", target);
       },
       true, real, 0640},
      {"a link to a link, absolute",
       [&] {
         file(real, 0600);
         fs::create_symlink(real, dir.path() + "/settings/middle");
         fs::create_symlink(dir.path() + "/settings/middle", target);
       },
       true, real, 0600},
      {"a link to no file yet",
       [&] {
         fs::create_directories(dir.path() + "/settings");
         fs::create_symlink(real, target);
       },
       true, real, 0666 & ~currentUmask()},
      {"group- and world-readable only", [&] { file(target, 0444); }, false, target, 0444},
      {"no permission at all", [&] { file(target, 0); }, false, target, 0},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(target.c_str(), 0644), 0); }, false, "", 0},
      {"a folder", [&] { fs::create_directory(target); }, false, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(target);
    fs::remove_all(dir.path() + "/settings");
    c.prepare();
    const mode_t before = modeOf(target);
    try {
      ReplaceFile(target, "new");
      EXPECT_TRUE(c.replaced) << "replaced";
    } catch (const std::runtime_error& error) {
      EXPECT_FALSE(c.replaced) << error.what();
      EXPECT_NE(std::string(error.what()).find(target), std::string::npos) << error.what();
    }
    if (!c.file.empty()) {
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(c.file)));
      EXPECT_EQ(modeOf(c.file) & 07777, c.mode);
      fs::permissions(c.file, fs::perms::owner_read, fs::perm_options::add);  // to read it back as any user
      EXPECT_EQ(FileContent(c.file), c.replaced ? "new" : "old");
    }
    // The name itself is what it was: the same link, the same kind of file.
    EXPECT_EQ(modeOf(target) & S_IFMT, before & S_IFMT);
    EXPECT_FALSE(fs::exists(fs::symlink_status(ReplacementPath(target))));
  }
}

// A read-only install: the folder takes no new file, but the file in it may be written. Where
// the caller allows it, the file gets the new text in place, staying the same file with its
// mode; with no file there, nothing can be written.
TEST_F(ReplaceFileTest, InAFolderThatTakesNoNewFileTheFileIsWrittenInPlaceWhereAllowed) {
  using platform::TFolderRefuses;
  const std::string old = "an old text, longer than the first new one\n";
  dir.touch("sounds.xml", old);
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  struct stat before {};
  ASSERT_EQ(::stat(target.c_str(), &before), 0);
  const TImmutableFolder immutable(dir.path());
  if (!immutable.Set())
    GTEST_SKIP() << "cannot make " << dir.path() << " immutable (" << immutable.Refusal()
                 << "): that needs root on a filesystem with the attribute, such as ext4";

  EXPECT_THROW(ReplaceFile(target, "new\n"), std::system_error);
  EXPECT_EQ(FileContent(target), old);
  for (const std::string& text : {std::string("new\n"), std::string(100000, 'x'), std::string()}) {
    ReplaceFile(target, text, TFolderRefuses::WriteInPlace);
    EXPECT_TRUE(FileContent(target) == text) << text.size() << " bytes";
  }
  struct stat after {};
  ASSERT_EQ(::stat(target.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode & 07777, 0640u);

  const std::string missing = dir.path() + "/version.ini";
  EXPECT_THROW(ReplaceFile(missing, "[Versions]\n", TFolderRefuses::WriteInPlace), std::system_error);
  EXPECT_FALSE(fs::exists(missing));
}

// Beyond the file-size limit, with SIGXFSZ ignored as the module ignores it, a write fails like
// any other and cuts nothing short: neither the file beside the target nor a write in place,
// even of a file that is beyond the limit already. Each write runs in a child, which alone
// takes the limit.
TEST_F(ReplaceFileTest, AWriteBeyondTheFileSizeLimitFailsAndCutsNothingShort) {
  constexpr size_t kLimit = 16 * 1024;
  struct Case {
    const char* name;
    size_t oldSize;
    size_t newSize;
    bool immutable;  // the folder takes no new file: written in place
  };
  const Case cases[] = {
      {"beside the file", 1000, 2 * kLimit, false},
      {"in place, growing past the limit", 1000, 2 * kLimit, true},
      {"in place, a file already beyond the limit", 3 * kLimit, 2 * kLimit, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string old(c.oldSize, 'o');
    dir.touch("sounds.xml", old);
    std::optional<TImmutableFolder> immutable;
    if (c.immutable && !immutable.emplace(dir.path()).Set())
      GTEST_SKIP() << "cannot make " << dir.path() << " immutable (" << immutable->Refusal()
                   << "): that needs root on a filesystem with the attribute, such as ext4";
    const pid_t child = ::fork();
    if (child == 0) {
      std::signal(SIGXFSZ, SIG_IGN);
      const struct rlimit limit {kLimit, kLimit};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(4);
      try {
        ReplaceFile(target, std::string(c.newSize, 'n'), platform::TFolderRefuses::WriteInPlace);
        ::_exit(1);
      } catch (const std::system_error& error) {
        ::_exit(error.code() == std::errc::file_too_large ? 0 : 2);
      } catch (...) {
        ::_exit(3);
      }
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "wait status " << status << " (exit 1: written, 2: another failure than EFBIG)";
    EXPECT_TRUE(FileContent(target) == old) << FileContent(target).size() << " bytes";
    EXPECT_FALSE(fs::exists(fs::symlink_status(ReplacementPath(target))));
  }
}

}  // namespace
