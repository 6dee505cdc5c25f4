/*
 * Checks platform::ReadRegularFile on each kind of thing placed at the path. A file, or a link to
 * one, gives its bytes, and an absent path gives an empty optional. A FIFO or a folder throws
 * TNotRegularFile, and a file with no permission bits throws std::system_error; both exceptions
 * name the path.
 */
#include "platform/ReadFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <system_error>

#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// Nothing put in the file's place makes the reader wait: a FIFO without a writer would.
TEST(ReadRegularFileTest, ReadsRegularFilesOnlyAndNeverWaits) {
  // The ways a case can end: with bytes, with an empty optional, or with one of the two
  // exceptions.
  enum TOutcome { Bytes, Nothing, NotRegular, Unreadable };
  struct Case {
    const char* name;
    std::function<void(const std::string& path)> prepare;
    TOutcome outcome;
  };
  TempDir dir;
  const std::string path = dir.path() + "/version.ini";
  const Case cases[] = {
      {"a file", [&](const std::string&) { dir.touch("version.ini", "[Versions]\n"); }, Bytes},
      {"a link to a file",
       [&](const std::string& p) { fs::create_symlink(dir.touch("real.ini", "[Versions]\n"), p); }, Bytes},
      {"nothing", [](const std::string&) {}, Nothing},
      {"a FIFO", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }, NotRegular},
      {"a folder", [](const std::string& p) { fs::create_directory(p); }, NotRegular},
      {"a file that nobody may read, for root too",
       [&](const std::string& p) {
         dir.touch("version.ini", "[Versions]\n");
         // With no permission bits at all, the read is expected to fail even when the test runs as
         // root.
         fs::permissions(p, fs::perms::none);
       },
       Unreadable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears whatever the previous case left at the path, so each case starts from nothing there.
    fs::remove_all(path);
    c.prepare(path);
    try {
      const std::optional<std::string> text = platform::ReadRegularFile(path);
      EXPECT_EQ(c.outcome, text ? Bytes : Nothing);
      // An empty result falls back to the expected text, so only a present text is actually
      // compared.
      EXPECT_EQ(text.value_or("[Versions]\n"), "[Versions]\n");
    } catch (const platform::TNotRegularFile& error) {
      EXPECT_EQ(c.outcome, NotRegular);
      EXPECT_NE(std::string(error.what()).find(path), std::string::npos) << error.what();
    } catch (const std::system_error& error) {
      EXPECT_EQ(c.outcome, Unreadable);
      EXPECT_NE(std::string(error.what()).find(path), std::string::npos) << error.what();
    }
  }
}

}  // namespace
