#include "link/IniFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "support/ChildWrite.h"
#include "support/FileContent.h"
#include "support/TempDir.h"

namespace {

using suitelink::WriteIniString;

struct TIniCase {
  const char* title;
  std::optional<std::string> before;  // nothing: no file
  std::string after;
};

TEST(IniFileTest, SetsOneKeyAndLeavesEveryOtherByte) {
  const TIniCase cases[] = {
      {"no file", std::nullopt, "[Versions]\nSound=B60.0.6\n"},
      {"empty file", "", "[Versions]\nSound=B60.0.6\n"},
      {"section appended after an unterminated last line", "[Other]\nA=1",
       "[Other]\nA=1\n[Versions]\nSound=B60.0.6\n"},
      {"new lines end like the file's", "[Other]\r\nA=1\r\n",
       "[Other]\r\nA=1\r\n[Versions]\r\nSound=B60.0.6\r\n"},
      {"key added after the section's last entry", "[Versions]\nFMC=B1\n\n[Other]\nSound=x\n",
       "[Versions]\nFMC=B1\nSound=B60.0.6\n\n[Other]\nSound=x\n"},
      {"key added to a last section without a final newline", "[Versions]\nFMC=B1",
       "[Versions]\nFMC=B1\nSound=B60.0.6\n"},
      {"names match in any case and with blanks", "; ver\r\n[ versions ]\r\n  sound = B59 \r\nX=1\r\n",
       "; ver\r\n[ versions ]\r\nSound=B60.0.6\r\nX=1\r\n"},
      {"a longer name or a comment is another key", "[Versions]\nSoundX=1\n;Sound=old\n",
       "[Versions]\nSoundX=1\n;Sound=old\nSound=B60.0.6\n"},
      {"only the first section's first key changes",
       "[Versions]\nSound=a\nSound=b\n[Versions]\nSound=c\n",
       "[Versions]\nSound=B60.0.6\nSound=b\n[Versions]\nSound=c\n"},
      {"the key's own line keeps its missing newline", "[Versions]\nSound=old",
       "[Versions]\nSound=B60.0.6"},
  };
  for (const TIniCase& c : cases) {
    TempDir dir;
    const std::string path = dir.path() + "/version.ini";
    if (c.before) dir.touch("version.ini", *c.before);

    WriteIniString(path, "Versions", "Sound", "B60.0.6");
    EXPECT_EQ(FileContent(path), c.after) << c.title;
    WriteIniString(path, "Versions", "Sound", "B60.0.6");
    EXPECT_EQ(FileContent(path), c.after) << c.title << ", written twice";
  }
}

// A read-only install: the suite's folder takes no new file, so the file is written in place,
// the same file, whether the entry makes it longer or shorter.
TEST(IniFileTest, InAFolderThatTakesNoNewFileTheFileIsWrittenInPlace) {
  const TIniCase cases[] = {
      {"an older, longer entry", "[Versions]\r\nNav=B60.0.1\r\nSound=B59.10.10\r\nFMC=B12\r\n",
       "[Versions]\r\nNav=B60.0.1\r\nSound=B60.0.6\r\nFMC=B12\r\n"},
      {"an older, shorter entry", "[Versions]\nNav=B60.0.1\nSound=B5\n[Paths]\nX=1\n",
       "[Versions]\nNav=B60.0.1\nSound=B60.0.6\n[Paths]\nX=1\n"},
      {"no entry yet", "[Versions]\nNav=B60.0.1\n\n[Paths]\nX=1\n",
       "[Versions]\nNav=B60.0.1\nSound=B60.0.6\n\n[Paths]\nX=1\n"},
  };
  for (const TIniCase& c : cases) {
    SCOPED_TRACE(c.title);
    TempDir dir;
    const std::string path = dir.touch("suite/version.ini", *c.before);
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
    ASSERT_EQ(::chmod((dir.path() + "/suite").c_str(), 0555), 0);
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);

    EXPECT_EQ(WriteInChild([&] { WriteIniString(path, "Versions", "Sound", "B60.0.6"); }), "");
    EXPECT_EQ(FileContent(path), c.after);
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    ::chmod((dir.path() + "/suite").c_str(), 0755);
  }
}

TEST(IniFileTest, AMissingFolderIsReportedWithThePath) {
  TempDir dir;
  const std::string path = dir.path() + "/none/version.ini";
  EXPECT_THROW(
      {
        try {
          WriteIniString(path, "Versions", "Sound", "B60.0.6");
        } catch (const std::runtime_error& e) {
          EXPECT_EQ(std::string(e.what()), "Unable to write to " + path);
          throw;
        }
      },
      std::runtime_error);
}

}  // namespace
