/*
 * Checks LoadSimInterface and UnloadSimInterface against small libraries named Tarkel_FS.so, kept
 * in folders below STANDINS. Loading sets SimLibHandle and the global Tarkel_ function slots, and
 * unloading empties them. Each case checks the return value, which slots end up set, and the
 * values read back through Tarkel_READinteger at kSimReadyIndex and at 0, and through
 * Tarkel_READstr(0). It also checks whether the process still has the library loaded afterwards.
 * The fixture unloads after every test so no slot carries into the next.
 */
#include "link/SimInterface.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

#include "link/Version.h"
#include "support/TempDir.h"

namespace {

using namespace suitelink;
namespace fs = std::filesystem;

// Maps each slot's name to whether its global pointer is set, so a failing expectation names the
// slot.
std::map<std::string, bool> slotsBound() {
  return {
      {"Tarkel_Start", Tarkel_Start != nullptr},
      {"Tarkel_Close", Tarkel_Close != nullptr},
      {"Tarkel_Timer_ReadFmap", Tarkel_Timer_ReadFmap != nullptr},
      {"Tarkel_READinteger", Tarkel_READinteger != nullptr},
      {"Tarkel_READfloat", Tarkel_READfloat != nullptr},
      {"Tarkel_READbool", Tarkel_READbool != nullptr},
      {"Tarkel_READstr", Tarkel_READstr != nullptr},
      {"Tarkel_WRITEinteger", Tarkel_WRITEinteger != nullptr},
      {"Tarkel_WRITEfloat", Tarkel_WRITEfloat != nullptr},
      {"Tarkel_WRITEbool", Tarkel_WRITEbool != nullptr},
      {"Tarkel_WRITEstr", Tarkel_WRITEstr != nullptr},
      {"Tarkel_FlapsDef", Tarkel_FlapsDef != nullptr},
      {"Tarkel_SlatsDef", Tarkel_SlatsDef != nullptr},
      {"Tarkel_CheckVersion", Tarkel_CheckVersion != nullptr},
  };
}

// Unbound means a null SimLibHandle and every slot listed in slotsBound null.
void expectUnbound() {
  EXPECT_EQ(SimLibHandle, nullptr);
  for (const auto& [name, bound] : slotsBound()) EXPECT_FALSE(bound) << name;
}

// Whether the process still has the library at path loaded.
bool stillLoaded(const std::string& path) {
  // RTLD_NOLOAD returns a handle only for a library already loaded, never loading it; the dlclose
  // balances the reference this dlopen added.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle != nullptr) dlclose(handle);
  return handle != nullptr;
}

// Builds the path of a variant's folder below the STANDINS path fixed at build time.
std::string standIn(const std::string& variant) { return std::string(STANDINS) + "/" + variant; }

class SimInterfaceTest : public ::testing::Test {
 protected:
  // Runs even after a failed ASSERT, so the global slots never leak into the next test.
  void TearDown() override { UnloadSimInterface(); }
};

struct TBindingCase {
  const char* variant;  // the stand-in's folder below STANDINS
  bool result;
  bool bound;
  const char* emptySlot;  // the one slot that a bound library leaves empty, if any
  int32_t ready;          // index 97 after the binding
  int32_t reads;          // Tarkel_Timer_ReadFmap calls made by the binding
};

// Lets gtest print a case by its variant instead of its raw bytes.
void PrintTo(const TBindingCase& c, std::ostream* out) { *out << c.variant; }

class SimInterfaceBindingTest : public SimInterfaceTest,
                                public ::testing::WithParamInterface<TBindingCase> {};

TEST_P(SimInterfaceBindingTest, BindsStartsAndUnbindsAsTheLibraryAllows) {
  const TBindingCase& c = GetParam();
  const std::string folder = standIn(c.variant);

  EXPECT_EQ(LoadSimInterface(folder), c.result);

  // No binding: the library must not stay loaded, and a further unload must change nothing.
  if (!c.bound) {
    expectUnbound();
    EXPECT_FALSE(stillLoaded(folder + "/Tarkel_FS.so"));
    UnloadSimInterface();
    expectUnbound();
    return;
  }
  EXPECT_NE(SimLibHandle, nullptr);
  // Every slot is bound except emptySlot; for "no_checkversion" only Tarkel_CheckVersion stays
  // null.
  for (const auto& [name, bound] : slotsBound())
    EXPECT_EQ(bound, c.emptySlot == nullptr || name != c.emptySlot) << name;
  EXPECT_EQ(Tarkel_READinteger(kSimReadyIndex), c.ready);
  EXPECT_EQ(Tarkel_READinteger(0), c.reads);
  // Only a library that reports ready has been started, so only then does READstr(0) hold the
  // folder.
  if (c.ready != 0) {
    EXPECT_EQ(std::string(Tarkel_READstr(0)), folder);
  }

  UnloadSimInterface();
  expectUnbound();
  EXPECT_FALSE(stillLoaded(folder + "/Tarkel_FS.so"));
  // The second unload checks that unloading twice leaves the same unbound state.
  UnloadSimInterface();  // a second unbinding finds nothing to do
  expectUnbound();
}

// "start_fails" loads and binds yet returns false; "no_readfmap" is ready, but with its slot empty
// no ReadFmap call is counted, hence 0 reads.
INSTANTIATE_TEST_SUITE_P(
    StandIns, SimInterfaceBindingTest,
    ::testing::Values(TBindingCase{"complete", true, true, nullptr, 1, 1},
                      TBindingCase{"no_start", false, false, nullptr, 0, 0},
                      TBindingCase{"no_checkversion", true, true, "Tarkel_CheckVersion", 1, 1},
                      TBindingCase{"no_readfmap", true, true, "Tarkel_Timer_ReadFmap", 1, 0},
                      TBindingCase{"start_fails", false, true, nullptr, 0, 0},
                      TBindingCase{"absent", false, false, nullptr, 0, 0}),
    [](const auto& info) { return std::string(info.param.variant); });

TEST_F(SimInterfaceTest, UnbindingWithoutALibraryDoesNothing) {
  UnloadSimInterface();
  expectUnbound();
}

// After a failed close every slot is cleared, but the library is still loaded in the process.
TEST_F(SimInterfaceTest, ACloseThatFailsLeavesTheLibraryLoadedButNothingBound) {
  const std::string folder = standIn("close_fails");
  ASSERT_TRUE(LoadSimInterface(folder));
  UnloadSimInterface();
  expectUnbound();
  EXPECT_TRUE(stillLoaded(folder + "/Tarkel_FS.so"));
}

TEST_F(SimInterfaceTest, TheModuleFindsTheBuiltLibraryInTheFolderAboveItsOwn) {
  // The parent of BUILD_DIR/bin is the build folder; comparing with lexically_normal ignores dot
  // segments or a trailing slash in BUILD_DIR.
  const std::string suite = ParentDir(std::string(BUILD_DIR) + "/bin");
  ASSERT_TRUE(LoadSimInterface(suite));
  EXPECT_EQ(std::string(Tarkel_READstr(0)), fs::path(BUILD_DIR).lexically_normal().string());
}

TEST_F(SimInterfaceTest, StartReceivesTheFolderInLatin1) {
  TempDir dir;
  const std::string folder = dir.path() + "/\u03A9mega \u00E9t\u00E9 \U0001F6EB";
  fs::create_directories(folder);
  fs::copy_file(standIn("complete") + "/Tarkel_FS.so", folder + "/Tarkel_FS.so");

  ASSERT_TRUE(LoadSimInterface(folder));
  // "é" arrives as the single byte 0xE9, while the Omega and the emoji, outside Latin-1, each
  // arrive as one '?'.
  EXPECT_EQ(std::string(Tarkel_READstr(0)), dir.path() + "/?mega \xE9t\xE9 ?");
}

TEST_F(SimInterfaceTest, WithoutAFolderTheLibraryAboveTheCurrentFolderIsFound) {
  TempDir dir;
  fs::copy_file(standIn("complete") + "/Tarkel_FS.so", dir.path() + "/Tarkel_FS.so");
  fs::create_directories(dir.path() + "/sound");
  // The current folder is restored before the ASSERT, so a failure leaves the process outside a
  // folder that TempDir deletes.
  const fs::path previous = fs::current_path();
  fs::current_path(dir.path() + "/sound");

  // An empty folder makes the search start from the current folder, dir/sound, and find the
  // library in dir above it.
  const bool bound = LoadSimInterface("");
  fs::current_path(previous);

  ASSERT_TRUE(bound);
  EXPECT_EQ(Tarkel_READinteger(kSimReadyIndex), 1);
  // Start received the empty folder as given.
  EXPECT_EQ(std::string(Tarkel_READstr(0)), "");
}

}  // namespace
