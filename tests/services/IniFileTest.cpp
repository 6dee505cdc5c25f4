#include "link/IniFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/ChildWrite.h"
#include "support/FileContent.h"
#include "support/FullDisk.h"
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

struct TFileStatus {
  ino_t inode;
  gid_t group;
  mode_t mode;
};

TFileStatus statusOf(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
  return {status.st_ino, status.st_gid, status.st_mode};
}

// Where a new file in the file's place would not be what the file is, the entry still joins,
// and the file keeps its group, its mode and its other names: another user of the suite's group
// may still write it, and every name leads to the entry. A user's version.ini.new is left alone.
TEST(IniFileTest, TheEntryJoinsAndTheFileStaysWhatItWas) {
  constexpr gid_t kSuiteGroup = 4242;
  struct Case {
    const char* title;
    std::function<void(const std::string& folder)> prepare;  // after version.ini, 0666, is written
    std::optional<std::vector<gid_t>> nobodyIn;  // written as nobody in these groups, else as the test's user
    std::string other;          // another path, below the folder, and what it holds afterwards
    std::string otherText;
  };
  const std::string before = "[Versions]\nNav=B60.0.1\n[Paths]\nX=1\n";
  const std::string after = "[Versions]\nNav=B60.0.1\nSound=B60.0.6\n[Paths]\nX=1\n";
  const auto shared = [](gid_t group, mode_t folderMode, mode_t fileMode) {
    return [=](const std::string& folder) {
      ASSERT_EQ(::chown(folder.c_str(), 0, group), 0);
      ASSERT_EQ(::chmod(folder.c_str(), folderMode), 0);
      ASSERT_EQ(::chown((folder + "/version.ini").c_str(), 0, group), 0);
      ASSERT_EQ(::chmod((folder + "/version.ini").c_str(), fileMode), 0);
    };
  };
  const Case cases[] = {
      {"a second name",
       [](const std::string& folder) {
         std::filesystem::create_hard_link(folder + "/version.ini", folder + "/also.ini");
       },
       std::nullopt, "also.ini", after},
      {"a folder named version.ini.new",
       [](const std::string& folder) {
         std::filesystem::create_directory(folder + "/version.ini.new");
         std::ofstream(folder + "/version.ini.new/inside", std::ios::binary) << "the user's";
       },
       std::nullopt, "version.ini.new/inside", "the user's"},
      {"as a member of the suite's group", shared(kSuiteGroup, 0775, 0664), std::vector{kSuiteGroup}, "", ""},
      {"as a member of the suite's group, the file set-group-ID", shared(kSuiteGroup, 0775, 02664),
       std::vector{kSuiteGroup}, "", ""},
      {"as a user outside the file's group", shared(kSuiteGroup, 0777, 0666), std::vector<gid_t>{}, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    if (c.nobodyIn && ::geteuid() != 0) continue;  // only root can become nobody in a group
    TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const std::string path = dir.touch("suite/version.ini", before);
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
    c.prepare(dir.path() + "/suite");
    const TFileStatus status = statusOf(path);

    const auto write = [&] { WriteIniString(path, "Versions", "Sound", "B60.0.6"); };
    if (c.nobodyIn) {
      EXPECT_EQ(WriteInChild(write, *c.nobodyIn), "");
    } else {
      write();
    }
    EXPECT_EQ(FileContent(path), after);
    const TFileStatus now = statusOf(path);
    EXPECT_EQ(now.group, status.group);
    EXPECT_EQ(now.mode, status.mode);
    if (!c.other.empty()) {
      EXPECT_EQ(FileContent(dir.path() + "/suite/" + c.other), c.otherText);
    }
  }
}

// The suite's text in exactly size bytes: [Versions], Nav, a comment line as long as it takes,
// and last the lines given.
std::string pageOf(size_t size, const std::string& last) {
  const std::string head = "[Versions]\nNav=B60.0.1\n;";
  return head + std::string(size - head.size() - 1 - last.size(), '-') + "\n" + last;
}

// On a full disk the entry joins where its text needs no new space (it is there already, or
// fits in the file's last block), and the other programs' text stays byte for byte; where it
// does not fit, the write fails as before, the file as it was.
TEST(IniFileTest, OnAFullDiskTheEntryJoinsWhereItsTextFits) {
  struct Case {
    const char* title;
    std::string before;
    bool inodes;  // no inode free either, besides no block
    bool joins;
  };
  const std::string entry = "Sound=B60.0.6\n";
  const Case cases[] = {
      {"a small file with the entry", "[Versions]\nSound=B60.0.6\n", false, true},
      {"a small file with the entry, no inode free", "[Versions]\nSound=B60.0.6\n", true, true},
      {"a block of 4096 B with the entry", pageOf(4096, entry), false, true},
      {"a block of 4096 B with an older entry as long", pageOf(4096, "Sound=B59.0.9\n"), true, true},
      {"a small file without the entry", "[Versions]\nNav=B60.0.1\n", false, true},
      {"a block of 4096 B without the entry", pageOf(4096, "FMC=B12.1.4\n"), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    TempDir dir;
    const std::string folder = dir.path() + "/suite";
    std::filesystem::create_directory(folder);
    const TFullDisk disk(folder, c.inodes ? "size=64k,nr_inodes=8" : "size=64k");
    if (!disk.Mounted())
      GTEST_SKIP() << "cannot mount a small tmpfs on " << folder << " (" << disk.Refusal() << "): that needs root";
    const std::string path = folder + "/version.ini";
    std::ofstream(path, std::ios::binary) << c.before;
    ASSERT_TRUE(disk.Fill(c.inodes));
    const ino_t inode = statusOf(path).inode;
    const std::vector<std::string> entries = TempDir::EntriesOf(folder);

    std::string error;
    try {
      WriteIniString(path, "Versions", "Sound", "B60.0.6");
    } catch (const std::runtime_error& e) {
      error = e.what();
    }
    if (c.joins) {
      EXPECT_EQ(error, "");
      const size_t at = c.before.find("Sound=");
      const std::string after =
          at == std::string::npos ? c.before + entry : c.before.substr(0, at) + entry + c.before.substr(at + entry.size());
      EXPECT_EQ(FileContent(path), after);
    } else {
      EXPECT_EQ(error, "Unable to write to " + path);
      EXPECT_EQ(FileContent(path), c.before);
    }
    EXPECT_EQ(statusOf(path).inode, inode);
    EXPECT_EQ(TempDir::EntriesOf(folder), entries);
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
