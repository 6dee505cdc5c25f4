#include "platform/ReplaceFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <system_error>

#include "platform/ReadFile.h"
#include "support/ChildWrite.h"
#include "support/FileContent.h"
#include "support/FileMode.h"
#include "support/FolderAttribute.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using platform::ReplaceFile;
using platform::TFolderRefuses;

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
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"sounds.xml"});
}

// What the user keeps beside the file under the name <file>.new is the user's, whatever it is:
// the replace makes its own file under a name of its own, and leaves that one alone.
TEST_F(ReplaceFileTest, TheUsersDotNewBesideTheFileIsLeftAsItIs) {
  struct Case {
    const char* name;
    std::function<void()> prepare;     // puts the file and the user's .new beside it
    std::string file;                  // the file that gets the text
    std::string kept;                  // the user's file, holding "the user's"
    std::string folder;                // the folder of the user's .new, which holds afterwards
    std::vector<std::string> entries;  // these
  };
  const std::string real = dir.path() + "/settings/U.xml";
  const std::string settings = dir.path() + "/settings";
  const Case cases[] = {
      {"a file",
       [&] {
         dir.touch("sounds.xml", "old");
         dir.touch("sounds.xml.new", "the user's");
       },
       target, target + ".new", dir.path(), {"sounds.xml", "sounds.xml.new"}},
      {"a link to a file elsewhere",
       [&] {
         dir.touch("sounds.xml", "old");
         dir.touch("elsewhere.txt", "the user's");
         fs::create_symlink("elsewhere.txt", target + ".new");
       },
       target, dir.path() + "/elsewhere.txt", dir.path(), {"elsewhere.txt", "sounds.xml", "sounds.xml.new"}},
      {"a folder",
       [&] {
         dir.touch("sounds.xml", "old");
         dir.touch("sounds.xml.new/inside", "the user's");
       },
       target, target + ".new/inside", dir.path(), {"sounds.xml", "sounds.xml.new"}},
      {"beside the file that a link leads to",
       [&] {
         dir.touch("settings/U.xml", "old");
         dir.touch("settings/U.xml.new", "the user's");
         fs::create_symlink("settings/U.xml", target);
       },
       real, real + ".new", settings, {"U.xml", "U.xml.new"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string& entry : dir.entries()) fs::remove_all(dir.path() + "/" + entry);
    c.prepare();
    for (const char* text : {"new", "newer"}) {
      ReplaceFile(target, text);
      EXPECT_EQ(FileContent(c.file), text);
      EXPECT_EQ(FileContent(c.kept), "the user's");
      EXPECT_EQ(TempDir::EntriesOf(c.folder), c.entries);
    }
  }
}

// Where a new file would not be what the file is, it is written in place, whatever the caller
// allows where the folder refuses: the same file, with its other names, owner, group and mode.
TEST_F(ReplaceFileTest, AFileThatANewOneCouldNotBeIsWrittenInPlace) {
  struct Case {
    const char* name;
    std::function<void(const std::string& folder)> prepare;  // after the file, 0666, is there
    bool asNobody;
  };
  const Case cases[] = {
      {"a second name",
       [](const std::string& folder) { fs::create_hard_link(folder + "/sounds.xml", folder + "/also.xml"); },
       false},
      // The writer may make a file beside it, but not give that file root's group.
      {"root's group, the writer nobody",
       [](const std::string& folder) { ASSERT_EQ(::chmod(folder.c_str(), 0777), 0); }, true},
  };
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.asNobody && ::geteuid() != 0) continue;  // only root can become nobody
    const std::string folder = dir.path() + "/" + std::to_string(&c - cases);
    const std::string file = dir.touch(fs::path(folder).filename().string() + "/sounds.xml", "old text");
    ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
    c.prepare(folder);
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    const std::vector<std::string> entries = TempDir::EntriesOf(folder);

    const auto write = [&] { ReplaceFile(file, "new"); };
    if (c.asNobody) {
      EXPECT_EQ(WriteInChild(write), "");
    } else {
      write();
    }
    struct stat after {};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(after.st_mode, before.st_mode);
    for (const std::string& name : entries) {
      EXPECT_EQ(FileContent(folder + "/" + name), "new") << name;
    }
    EXPECT_EQ(TempDir::EntriesOf(folder), entries);
  }
}

// Root ignores permission bits, so the failures are made in ways that stop root as well.
TEST_F(ReplaceFileTest, AFailedSaveRaisesNamesTheFileAndLeavesTheOldOneWhole) {
  struct Case {
    const char* name;
    std::string target;
    void (*block)(const std::string& target);
  };
  const Case cases[] = {
      {"a file that nobody may write", target, [](const std::string& t) { ::chmod(t.c_str(), 0444); }},
      {"target is a folder that is not empty", dir.path() + "/folder",
       [](const std::string& t) { fs::create_directories(t + "/x"); }},
      {"folder missing", dir.path() + "/missing/sounds.xml", [](const std::string&) {}},
  };
  dir.touch("sounds.xml", "old");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.block(c.target);
    const std::vector<std::string> before = dir.entries();
    try {
      ReplaceFile(c.target, "new");
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& error) {
      EXPECT_NE(std::string(error.what()).find(c.target), std::string::npos) << error.what();
    }
    EXPECT_EQ(dir.entries(), before);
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
    const std::vector<std::string> entries = dir.entries();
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
    EXPECT_EQ(dir.entries(), entries);
  }
}

// A folder that refuses the file beside the target, in one of the ways that a suite's folder
// may: no file may be created, or none renamed or removed, in it.
struct TRefusingFolder {
  const char* name;
  int attribute;  // FS_IMMUTABLE_FL or FS_APPEND_FL, or 0
  mode_t mode;    // the folder's permission bits
  bool leftover;  // a file beside the target, left by an interrupted write
};

// A folder for the write in place: the target, which everybody may write, and a leftover
// beside it where asked for. The writers run in a child (as nobody, where the test runs as root).
class WriteInPlaceTest : public ReplaceFileTest {
 protected:
  static constexpr const char* kOld = "[Versions]\nNav=B60.0.1\nSound=B59.9.9\n[Paths]\nX=a=b\n";

  void SetUp() override { ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0); }

  // Makes the folder with the file holding kOld; false when the folder cannot refuse as asked.
  bool prepare(const TRefusingFolder& c) {
    folder = dir.path() + "/suite" + std::to_string(++folders);
    file = folder + "/version.ini";
    fs::create_directory(folder);
    std::ofstream(file, std::ios::binary) << kOld;
    EXPECT_EQ(::chmod(file.c_str(), 0666), 0);
    if (c.leftover) std::ofstream(file + ".new", std::ios::binary) << "interrupted";
    EXPECT_EQ(::chmod(folder.c_str(), c.mode), 0);
    if (c.attribute != 0 && !attribute.emplace(folder, c.attribute).Set()) {
      refusal = attribute->Refusal();
      return false;
    }
    before = entries();
    EXPECT_EQ(::stat(file.c_str(), &status), 0);
    return true;
  }
  // Gives the folder its attribute and permissions back, so that it can be removed.
  void release() {
    attribute.reset();
    if (!folder.empty()) ::chmod(folder.c_str(), 0755);
  }
  void TearDown() override { release(); }

  std::vector<std::string> entries() const { return TempDir::EntriesOf(folder); }
  // Whether the file is the one it was, with its mode, and nothing new stands beside it.
  void expectSameFile() const {
    struct stat after {};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, status.st_ino);
    EXPECT_EQ(after.st_mode, status.st_mode);
    EXPECT_EQ(entries(), before);
    if (std::find(before.begin(), before.end(), "version.ini.new") != before.end()) {
      EXPECT_EQ(FileContent(file + ".new"), "interrupted");
    }
  }

  // The caller that allows no write in place gets an error; one that does gets its text in
  // place, whether the file grows or shrinks; a missing file cannot be written in place, where
  // the folder takes no new file.
  void expectWrittenInPlace(bool takesNewFiles = false) {
    EXPECT_NE(WriteInChild([&] { ReplaceFile(file, "new\n"); }), "");
    EXPECT_EQ(FileContent(file), kOld);
    expectSameFile();
    for (const std::string& text : {std::string(100000, 'x'), std::string("new\n"), std::string()}) {
      EXPECT_EQ(WriteInChild([&] { ReplaceFile(file, text, TFolderRefuses::WriteInPlace); }), "");
      EXPECT_TRUE(FileContent(file) == text) << text.size() << " bytes";
      expectSameFile();
    }
    if (takesNewFiles) return;
    const std::string missing = folder + "/missing.ini";
    EXPECT_NE(WriteInChild([&] { ReplaceFile(missing, "[Versions]\n", TFolderRefuses::WriteInPlace); }), "");
    EXPECT_FALSE(fs::exists(missing));
    EXPECT_EQ(entries(), before);
  }

  std::string folder, file;
  std::vector<std::string> before;
  struct stat status {};
  std::optional<TFolderAttribute> attribute;
  std::string refusal;
  int folders = 0;
};

// Root passes over permission bits, so root's own writes are refused by the attributes alone:
// an immutable folder takes no new file, an append-only one takes it but lets it be neither
// renamed nor removed; and a leftover there cannot be removed.
TEST_F(WriteInPlaceTest, InAnImmutableOrAppendOnlyFolderTheFileIsWrittenInPlaceWhereAllowed) {
  const TRefusingFolder cases[] = {
      {"immutable", FS_IMMUTABLE_FL, 0777, false},
      {"immutable, with a leftover", FS_IMMUTABLE_FL, 0777, true},
      {"append-only", FS_APPEND_FL, 0777, false},
      {"append-only, with a leftover", FS_APPEND_FL, 0777, true},
  };
  for (const TRefusingFolder& c : cases) {
    SCOPED_TRACE(c.name);
    if (!prepare(c))
      GTEST_SKIP() << "cannot set the attribute on " << folder << " (" << refusal
                   << "): that needs root on a filesystem with the attribute, such as ext4";
    expectWrittenInPlace();
    release();
  }
}

TEST_F(WriteInPlaceTest, InAFolderThatItsPermissionsCloseTheFileIsWrittenInPlaceWhereAllowed) {
  const TRefusingFolder cases[] = {
      {"without write permission", 0, 0555, false},
      {"without write permission, with a leftover", 0, 0555, true},
      // The writer may make its file there, with the group of root's file, which is the
      // writer's own, but not rename it over root's file.
      {"sticky, the file another user's", 0, 01777, false},
  };
  for (const TRefusingFolder& c : cases) {
    SCOPED_TRACE(c.name);
    const bool sticky = c.mode == 01777;
    if (sticky && ::geteuid() != 0) continue;  // the file would be the writer's own
    ASSERT_TRUE(prepare(c));
    if (sticky) {
      ASSERT_EQ(::chown(file.c_str(), 0, kNobody), 0);
    }
    expectWrittenInPlace(sticky);
    release();
  }
}

// The other programs' entries are still there when the write in place fails on the way, as it
// may over the old bytes on a copy-on-write disk that runs full: the old text is put back.
TEST_F(WriteInPlaceTest, AWriteInPlaceThatFailsOnTheWayPutsTheOldTextBack) {
  const std::string texts[] = {
      "[Versions]\nNav=B60.0.1\nSound=B60.0.6\nFMC=B12.1.4\n[Paths]\nX=a=b\n",  // longer
      "[Versions]\nNav=B60.0.1\nSound=B60.0.6\n[Paths]\nX=a=b\n",               // as long
      "[Versions]\nSound=B60.0.6\n",                                             // shorter
  };
  for (const std::string& text : texts) {
    for (const size_t bytes : {size_t{0}, size_t{7}}) {
      SCOPED_TRACE(text + " failing after " + std::to_string(bytes) + " bytes");
      ASSERT_TRUE(prepare({"without write permission", 0, 0555, false}));
      const std::string error = WriteInChild([&] {
        platform::StopNextWriteInPlaceForTest(
            bytes, [] { throw std::system_error(ENOSPC, std::generic_category(), "the disk is full"); });
        ReplaceFile(file, text, TFolderRefuses::WriteInPlace);
      });
      EXPECT_NE(error.find("the disk is full"), std::string::npos) << error;
      EXPECT_EQ(FileContent(file), kOld);
      expectSameFile();
      release();
    }
  }
}

// A crash during a write in place leaves no NUL bytes and no piece of a line: the file grows by
// blank lines before its text changes, and where it shrinks, the new text is followed by blank
// lines until the file is cut.
TEST_F(WriteInPlaceTest, ACrashDuringAWriteInPlaceLeavesATextFollowedByBlankLines) {
  struct Case {
    const char* name;
    std::string text;
    size_t bytes;  // written of what changes when the crash comes
    std::string left;
  };
  const std::string longer = "[Versions]\nNav=B60.0.1\nSound=B60.0.6\nFMC=B12.1.4\n[Paths]\nX=a=b\n";
  const std::string shorter = "[Versions]\nNav=B60.0.1\n";
  const Case cases[] = {
      {"growing", longer, 0, kOld + std::string(longer.size() - std::strlen(kOld), '\n')},
      {"shrinking", shorter, SIZE_MAX, shorter + std::string(std::strlen(kOld) - shorter.size(), '\n')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(prepare({"without write permission", 0, 0555, false}));
    EXPECT_EQ(WriteInChild([&] {
                platform::StopNextWriteInPlaceForTest(c.bytes, [] { ::_exit(0); });
                ReplaceFile(file, c.text, TFolderRefuses::WriteInPlace);
              }),
              "");
    EXPECT_EQ(FileContent(file), c.left);
    release();
  }
}

// Makes fallocate fail in this process as on a file system without it (ext3 without extents,
// NFSv3): the C library's posix_fallocate then stands in for it, reading a byte of each block.
bool withoutFallocate() {
  struct sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_fallocate, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EOPNOTSUPP & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  struct sock_fprog program {};
  program.len = sizeof filter / sizeof filter[0];
  program.filter = filter;
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0 &&
         ::fallocate(-1, 0, 0, 1) != 0 && errno == EOPNOTSUPP;
}

TEST_F(WriteInPlaceTest, AWriteInPlaceNeedsNoFallocate) {
  for (const std::string& text : {kOld + std::string("FMC=B12.1.4\n"), std::string("[Versions]\n")}) {
    SCOPED_TRACE(text);
    ASSERT_TRUE(prepare({"without write permission", 0, 0555, false}));
    EXPECT_EQ(WriteInChild([&] {
                if (!withoutFallocate()) throw std::runtime_error("cannot take fallocate away");
                ReplaceFile(file, text, TFolderRefuses::WriteInPlace);
              }),
              "");
    EXPECT_EQ(FileContent(file), text);
    expectSameFile();
    release();
  }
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
    std::optional<TFolderAttribute> immutable;
    if (c.immutable && !immutable.emplace(dir.path(), FS_IMMUTABLE_FL).Set())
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
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"sounds.xml"});
  }
}

}  // namespace
