/*
 * Tests ReplaceFile, which writes a whole text to a path by way of the name ReplacementPath gives.
 * Each case works in a fresh temporary folder with sounds.xml as its target. A missing file is
 * created, and an existing one is replaced with its permission bits kept and no replacement file
 * left. A link at the replacement name is not written through. A failed save throws
 * std::system_error naming the path and leaves the old file as it was.
 */
#include "sound/ReplaceFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "support/FileContent.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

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
  // The mask drops the file-type bits, so only the 0640 set before the second save is compared.
  EXPECT_EQ(status.st_mode & 07777, 0640u);
  EXPECT_FALSE(fs::exists(ReplacementPath(target)));
}

TEST_F(ReplaceFileTest, ALeftoverOfAnInterruptedSaveOrALinkAtItsNameIsNotFollowed) {
  const std::string elsewhere = dir.touch("elsewhere.txt", "keep");
  // If the save followed this link, it would overwrite elsewhere.txt and its "keep" would be lost.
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
  // Only the first case targets this file; its "old" content is checked after the loop.
  dir.touch("sounds.xml", "old");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The "folder missing" case needs no block, because its parent folder is never created.
    c.block(c.target);
    try {
      ReplaceFile(c.target, "new");
      ADD_FAILURE() << "no exception";
    } catch (const std::system_error& error) {
      EXPECT_NE(std::string(error.what()).find(c.target), std::string::npos) << error.what();
    }
    EXPECT_FALSE(fs::is_regular_file(ReplacementPath(c.target)));
  }
  EXPECT_EQ(FileContent(target), "old");
  EXPECT_TRUE(fs::is_directory(dir.path() + "/folder/x"));
}

}  // namespace
