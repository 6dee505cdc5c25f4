#include "sound/Settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QTimer>
#include <csignal>
#include <functional>
#include <optional>

#include "MainWindowFixture.h"
#include "link/Version.h"
#include "platform/NamedMutex.h"
#include "platform/SignalClose.h"
#include "platform/audio/AudioGraph.h"
#include "platform/audio/AudioOut.h"
#include "sound/OutputDevices.h"
#include "platform/ReplaceFile.h"
#include "sound/SoundTable.h"

namespace {

namespace fs = std::filesystem;

constexpr int kCRC = 24;
constexpr int kPTU = 62;
constexpr int kBell = 73;
constexpr int kHorn = 114;
constexpr int kConsigne = 115;

const QPoint kDesignedPosition(422, 338);
const TDeviceNames kAllDefault = {"Default", "Default", "Default", "Default"};

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

struct TEntryValue {
  int index;
  int32_t volume;
  bool play;
};

// The main window with its outputs on a manual clock that lists three devices, with a sound
// table built from the Sounds folder that each case asks for.
class SettingsTest : public MainWindowFixture {
 protected:
  void SetUp() override {
    MainWindowFixture::SetUp();
    clock.SetDeviceNames({"Speakers (USB Audio)", "HDMI Output", "Kopfhörer Ä"});
  }

  // A fresh main window and sound table; every output has played a buffer since it opened.
  void start(bool bell = false, bool cabin = false) {
    form.reset();
    fs::remove_all(programDir + "/Sounds");
    fs::remove(settingsFile());
    writeTestSound();
    if (bell) dir.touch("sound/Sounds/bell.wav");
    if (cabin) dir.touch("sound/Sounds/Selvora/consigne.wav");
    newWindow();
    startMinimized = false;
    InitSoundTable();
    // As the creation does: with no file to read, the saves may write one.
    LoadSettings();
    clock.Advance(512);
  }

  std::string settingsFile() const { return programDir + "/sounds.xml"; }
  void writeSettings(const std::string& text) const { dir.touch("sound/sounds.xml", text); }

  // Whether every output was closed and opened again since start.
  std::vector<bool> reopened() const {
    std::vector<bool> result;
    for (platform::TALAudioOut* output : OutputsInOrder()) result.push_back(clock.Rendered(*output).empty());
    return result;
  }

  static void set(const TEntryValue& value) {
    *playSounds[value.index].volume = value.volume;
    playSounds[value.index].Play = value.play;
  }
};

TEST_F(SettingsTest, TheWrittenFileHasOneElementPerLineIndentedByTwoBlanks) {
  start(/*bell=*/false);
  form->move(1280, -7);
  form->CheckBox1->setChecked(true);
  SetOutputsEnabled({"Default", "HDMI Output", "Kopfhörer Ä", "Left & <Right>"});
  set({0, 150, false});
  set({kCRC, -5, true});
  SaveSettings();

  const std::string text = FileContent(settingsFile());
  const std::vector<std::string> lines = linesOf(text);
  ASSERT_EQ(lines.size(), 1u + 5u + 115u + 1u);
  const std::vector<std::string> head = {
      "<Sounds>",
      "  <Window top=\"-7\" left=\"1280\" startMinimized=\"true\" />",
      "  <mainSPKR>Default</mainSPKR>",
      "  <ambientCKPT>HDMI Output</ambientCKPT>",
      "  <ambientEXT>Kopfhörer Ä</ambientEXT>",
      "  <ambientCabin>Left &amp; &lt;Right&gt;</ambientCabin>",
      "  <sound volume=\"150\" play=\"false\">2500.wav</sound>",
  };
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + head.size()), head);
  EXPECT_EQ(lines[6 + kCRC], "  <sound volume=\"-5\" play=\"true\">CRC.wav</sound>");
  EXPECT_EQ(lines[6 + kBell], "  <sound volume=\"100\" play=\"true\" />");  // bell.wav missing
  EXPECT_EQ(lines[6 + kHorn], "  <sound volume=\"100\" play=\"true\">EXTERNAL HORN.wav</sound>");
  for (size_t i = 6; i < lines.size() - 1; ++i) {
    const std::string& line = lines[i];
    EXPECT_EQ(line.rfind("  <sound volume=\"", 0), 0u) << line;
    EXPECT_TRUE(line.ends_with("</sound>") || line.ends_with(" />")) << line;
  }
  EXPECT_EQ(lines.back(), "</Sounds>");
  EXPECT_TRUE(text.ends_with("</Sounds>\n"));
  EXPECT_EQ(text.find('\r'), std::string::npos);
  EXPECT_EQ(text.find("<?xml"), std::string::npos);
}

TEST_F(SettingsTest, CabinAnnouncementsAreWrittenUnderTheirFileNameAlone) {
  start(/*bell=*/true, /*cabin=*/true);
  SaveSettings();
  const std::vector<std::string> lines = linesOf(FileContent(settingsFile()));
  ASSERT_EQ(lines.size(), 1u + 5u + 121u + 1u);
  EXPECT_EQ(lines[6 + kBell], "  <sound volume=\"100\" play=\"true\">bell.wav</sound>");
  EXPECT_EQ(lines[6 + kConsigne], "  <sound volume=\"100\" play=\"true\">consigne.wav</sound>");
  EXPECT_EQ(lines[6 + 120], "  <sound volume=\"100\" play=\"true\">turbulence.wav</sound>");
}

TEST_F(SettingsTest, ARoundTripKeepsEveryValue) {
  for (const bool cabin : {false, true}) {
    SCOPED_TRACE(cabin ? "121 entries" : "115 entries");
    start(/*bell=*/false, cabin);
    form->move(-1920, -1080);
    form->CheckBox1->setChecked(true);
    const TDeviceNames devices = {"Kopfhörer Ä", "Default", "HDMI Output", "Speakers (USB Audio)"};
    SetOutputsEnabled(devices);
    std::vector<TEntryValue> values;
    for (int i = 0; i < static_cast<int>(playSounds.size()); ++i) values.push_back({i, i * 7 - 50, i % 3 != 0});
    for (const TEntryValue& value : values) set(value);
    SaveSettings();
    const std::string saved = FileContent(settingsFile());

    newWindow();
    InitSoundTable();
    LoadSettings();
    EXPECT_EQ(form->pos(), QPoint(-1920, -1080));
    EXPECT_TRUE(startMinimized);
    EXPECT_EQ(OutputDeviceNames(), devices);
    for (const TEntryValue& value : values) {
      EXPECT_EQ(*playSounds[value.index].volume, value.volume) << value.index;
      EXPECT_EQ(playSounds[value.index].Play, value.play) << value.index;
    }
    // Saving what was read gives the same file.
    form->CheckBox1->setChecked(true);
    SaveSettings();
    EXPECT_EQ(FileContent(settingsFile()), saved);
  }
}

struct TReadCase {
  const char* name;
  std::optional<std::string> body;  // what stands between <Sounds> and </Sounds>; none: no file
  bool bell = false;
  bool cabin = false;
  bool startMinimizedBefore = false;
  std::vector<TEntryValue> before = {};  // set before the file is read
  // Expected afterwards; everything else unchanged: window at its designed position, entries
  // enabled at volume 100.
  QPoint position = kDesignedPosition;
  bool startMinimizedAfter = false;
  std::optional<TDeviceNames> devices = kAllDefault;  // none: outputs not touched at all
  std::vector<TEntryValue> after = {};
};

TEST_F(SettingsTest, ReadingAppliesWhatParsesAndLeavesTheRest) {
  const TReadCase cases[] = {
      {.name = "no file", .body = std::nullopt, .devices = std::nullopt},
      {.name = "root only", .body = ""},
      {.name = "top in letters, left a number",
       .body = R"(<Window top="abc" left="17" startMinimized="false"/>)",
       .position = {17, 338}},
      {.name = "off every screen", .body = R"(<Window top="-1080" left="-99999"/>)", .position = {-99999, -1080}},
      {.name = "top beyond 32 bits, left with a plus sign",
       .body = R"(<Window top="4294967296" left="+5"/>)",
       .position = {5, 338}},
      {.name = "startMinimized in capitals", .body = R"(<Window startMinimized="TRUE"/>)", .startMinimizedAfter = true},
      {.name = "startMinimized a non-zero number",
       .body = R"(<Window startMinimized="-2.5e3"/>)",
       .startMinimizedAfter = true},
      {.name = "startMinimized zero",
       .body = R"(<Window startMinimized="0.00"/>)",
       .startMinimizedBefore = true,
       .startMinimizedAfter = false},
      {.name = "startMinimized false in mixed case",
       .body = R"(<Window startMinimized="fAlSe"/>)",
       .startMinimizedBefore = true,
       .startMinimizedAfter = false},
      {.name = "startMinimized another word",
       .body = R"(<Window startMinimized="yes"/>)",
       .startMinimizedBefore = true,
       .startMinimizedAfter = true},
      {.name = "startMinimized with a comma", .body = R"(<Window startMinimized="1,5"/>)"},
      {.name = "part of a device name, an absent device, a listed one, an empty one",
       .body = "<mainSPKR>HDMI</mainSPKR><ambientCKPT>Gone Device</ambientCKPT>"
               "<ambientEXT>Kopfhörer Ä</ambientEXT><ambientCabin></ambientCabin>",
       .devices = TDeviceNames{"HDMI", "Gone Device", "Kopfhörer Ä", "Default"}},
      {.name = "a device element in capitals, names that differ in case or run across two names",
       .body = "<MAINSPKR>HDMI Output</MAINSPKR><ambientCKPT>hdmi output</ambientCKPT>"
               "<ambientCabin>Audio)&#10;HDMI</ambientCabin>",
       .devices = TDeviceNames{"Default", "hdmi output", "Default", "Audio)\nHDMI"}},
      {.name = "device element holding more than a text",
       .body = "<mainSPKR>HDMI<x/> Output</mainSPKR>",
       .devices = kAllDefault},
      {.name = "SOUND in capitals, file name in other case",
       .body = R"(<SOUND volume="40" play="false">crc.WAV</SOUND>)",
       .after = {{kCRC, 40, false}}},
      {.name = "sound without attributes",
       .body = "<sound>CRC.wav</sound>",
       .before = {{kCRC, 30, false}},
       .after = {{kCRC, 100, true}}},
      {.name = "attributes that do not parse",
       .body = R"(<sound volume="12.5" play="yes">CRC.wav</sound><sound volume="99999999999">PTU.wav</sound>)",
       .before = {{kCRC, 30, false}, {kPTU, 30, true}},
       .after = {{kCRC, 100, true}, {kPTU, 100, true}}},
      {.name = "volumes 150 and -5",
       .body = R"(<sound volume="150">CRC.wav</sound><sound volume="-5" play="0">PTU.wav</sound>)",
       .after = {{kCRC, 150, true}, {kPTU, -5, false}}},
      {.name = "two elements for one file: the last wins",
       .body = R"(<sound volume="10" play="false">CRC.wav</sound><sound volume="20" play="1">CRC.wav</sound>)",
       .after = {{kCRC, 20, true}}},
      {.name = "bell.wav present, named in capitals",
       .body = R"(<sound volume="40" play="false">BELL.WAV</sound>)",
       .bell = true,
       .after = {{kBell, 40, false}}},
      {.name = "bell.wav missing: the element without content is entry 73",
       .body = R"(<sound volume="40" play="false" />)",
       .after = {{kBell, 40, false}}},
      {.name = "bell.wav missing: its name matches nothing",
       .body = R"(<sound volume="40" play="false">bell.wav</sound>)"},
      {.name = "sound holding more than a text is passed over",
       .body = R"(<sound volume="40" play="false"><x/></sound>)"},
      {.name = "other elements and comments are passed over",
       .body = R"(<!-- x --><Other volume="1">CRC.wav</Other><sounds volume="3">CRC.wav</sounds>)"},
      {.name = "121 elements read with 115 entries",
       .body = R"(<sound volume="5" play="false">consigne.wav</sound><sound volume="6">EXTERNAL HORN.wav</sound>)",
       .after = {{kHorn, 6, true}}},
      {.name = "115 elements read with 121 entries",
       .body = R"(<sound volume="6">EXTERNAL HORN.wav</sound>)",
       .cabin = true,
       .after = {{kHorn, 6, true}}},
      {.name = "a cabin announcement read with 121 entries",
       .body = R"(<sound volume="5" play="false">Consigne.wav</sound>)",
       .cabin = true,
       .after = {{kConsigne, 5, false}}},
  };
  for (const TReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    start(c.bell, c.cabin);
    startMinimized = c.startMinimizedBefore;
    for (const TEntryValue& value : c.before) set(value);
    if (c.body) writeSettings("<Sounds>\n" + *c.body + "\n</Sounds>\n");

    LoadSettings();

    EXPECT_EQ(form->pos(), c.position);
    EXPECT_EQ(startMinimized, c.startMinimizedAfter);
    EXPECT_EQ(OutputDeviceNames(), c.devices.value_or(kAllDefault));
    EXPECT_EQ(reopened(), std::vector<bool>(kOutputCount, c.devices.has_value()));
    EXPECT_EQ(playSounds.size(), c.cabin ? 121u : 115u);
    for (int i = 0; i < static_cast<int>(playSounds.size()); ++i) {
      TEntryValue expected{i, 100, true};
      for (const TEntryValue& value : c.after)
        if (value.index == i) expected = value;
      EXPECT_EQ(*playSounds[i].volume, expected.volume) << "entry " << i;
      EXPECT_EQ(playSounds[i].Play, expected.play) << "entry " << i;
    }
  }
  EXPECT_TRUE(errors.empty());
}

// A start without the headset: the cockpit plays on the default device meanwhile, and neither
// a save nor the time that passes takes the user's choice away.
TEST_F(SettingsTest, AnAbsentDeviceKeepsItsPlaceInTheFileAndTakesItsOutputWhenItAppears) {
  start();
  writeSettings("<Sounds><ambientCKPT>USB Headset</ambientCKPT></Sounds>");
  LoadSettings();
  platform::TALAudioOut& cockpit = *OutputsInOrder()[1];
  EXPECT_EQ(clock.OpenedDevice(cockpit), "");
  for (int i = 0; i < 3 * platform::audio::kRetryChecks; ++i) platform::audio::CheckDevices();
  SaveSettings();
  EXPECT_NE(FileContent(settingsFile()).find("<ambientCKPT>USB Headset</ambientCKPT>"), std::string::npos);

  clock.SetDeviceNames({"Speakers (USB Audio)", "USB Headset"});
  platform::audio::CheckDevices();
  EXPECT_EQ(clock.OpenedDevice(cockpit), "USB Headset");
  EXPECT_TRUE(errors.empty());
}

TEST_F(SettingsTest, AMalformedFileIsReportedWithItsLineAndStopsTheCreation) {
  struct Case {
    const char* name;
    std::string text;
    std::string reported;
  };
  const Case cases[] = {
      {"end tag mismatch", "<Sounds>\n  <Window top=\"1\" left=\"2\" />\n  <sound>CRC.wav</sund>\n</Sounds>\n",
       "line 3"},
      {"unclosed root", "<Sounds>\n  <Window top=\"1\" left=\"2\" />\n", "line 2"},
      {"empty file", "", "line 1"},
      {"no Sounds element", "<Settings>\n  <Window top=\"1\" left=\"2\" />\n</Settings>\n", "\"Sounds\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start();
    writeSettings(c.text);
    try {
      form->FormCreate(form.get());
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& error) {
      const std::string text = error.what();
      EXPECT_NE(text.find(settingsFile()), std::string::npos) << text;
      EXPECT_NE(text.find(c.reported), std::string::npos) << text;
    }
    // Nothing of the file applied, and the creation's later steps did not run.
    EXPECT_EQ(form->pos(), kDesignedPosition);
    EXPECT_EQ(reopened(), std::vector<bool>(kOutputCount, false));
    EXPECT_FALSE(form->Timer3->isActive());
  }
}

// Root ignores permission bits: a folder in the way of the new file stops root as well.
TEST_F(SettingsTest, AFailedSaveRaisesAndLeavesTheOldFileWhole) {
  start();
  writeSettings("<Sounds>\n</Sounds>\n");
  fs::create_directories(platform::ReplacementPath(settingsFile()) + "/in-the-way");
  EXPECT_THROW(SaveSettings(), std::system_error);
  EXPECT_EQ(FileContent(settingsFile()), "<Sounds>\n</Sounds>\n");
  fs::remove_all(platform::ReplacementPath(settingsFile()));

  if (geteuid() == 0) return;  // the read-only folder below would not stop root
  fs::permissions(programDir, fs::perms::owner_write, fs::perm_options::remove);
  EXPECT_THROW(SaveSettings(), std::system_error);
  fs::permissions(programDir, fs::perms::owner_write, fs::perm_options::add);
  EXPECT_EQ(FileContent(settingsFile()), "<Sounds>\n</Sounds>\n");
}

TEST_F(SettingsTest, EveryChangeOfTheStartMinimizedBoxWritesTheFile) {
  start();
  form->CheckBox1->setChecked(true);
  EXPECT_NE(FileContent(settingsFile()).find("startMinimized=\"true\""), std::string::npos);
  form->CheckBox1->setChecked(false);
  EXPECT_NE(FileContent(settingsFile()).find("startMinimized=\"false\""), std::string::npos);
}

TEST_F(SettingsTest, ASavedStartMinimizedIsAppliedOnceAndWrittenAgain) {
  start();
  writeSettings("<Sounds>\n  <Window top=\"5\" left=\"6\" startMinimized=\"true\" />\n</Sounds>\n");
  form->FormCreate(form.get());
  EXPECT_EQ(form->pos(), QPoint(6, 5));
  EXPECT_TRUE(startMinimized);
  EXPECT_FALSE(form->CheckBox1->isChecked());
  fs::remove(settingsFile());
  form->Timer3Timer(form->Timer3);
  EXPECT_TRUE(form->CheckBox1->isChecked());
  EXPECT_NE(FileContent(settingsFile()).find("startMinimized=\"true\""), std::string::npos);
  EXPECT_TRUE(errors.empty());
}

TEST_F(SettingsTest, AFailedSaveInTheCloseIsReportedAndTheCloseGoesOn) {
  start();
  form->FormCreate(form.get());
  form->show();
  writeSettings("old");
  fs::create_directories(platform::ReplacementPath(settingsFile()) + "/in-the-way");
  form->close();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find(settingsFile()), std::string::npos) << errors[0];
  EXPECT_EQ(FileContent(settingsFile()), "old");
  EXPECT_FALSE(form->TimerConnected->isActive());
  for (platform::TALAudioOut* output : OutputsInOrder()) EXPECT_FALSE(output->Enabled());
  EXPECT_FALSE(form->isVisible());
}

// The user's file, in a layout of its own, so that any save shows.
const std::string kUserFile =
    "<Sounds><Window top=\"5\" left=\"6\"/>\n<sound volume=\"40\" play=\"false\">CRC.wav</sound></Sounds>\n";

mode_t modeOf(const std::string& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0 ? status.st_mode : 0;
}

// The module started on a spoilt settings file, or with a step of its creation failing, and
// ended by SIGTERM as the user or the session would end it: the file keeps what the user had,
// whatever the module could not read. A file that does not give settings is kept aside as
// sounds.xml.bad, and the close then writes a new one; one the module may not touch stays.
TEST_F(SettingsTest, BadSettingsFilesKeepWhatTheUserHad) {
  struct Case {
    const char* name;
    std::string text;                  // the text of sounds.xml (of its link's file)
    std::function<void()> spoil;       // after sounds.xml is written
    bool setAside;                     // sounds.xml.bad holds text afterwards
    std::optional<std::string> saved;  // the close saved a file holding this; else nothing saved
    std::vector<std::string> reports;  // a part of each report, in order
  };
  const std::string path = settingsFile();
  const std::string userFile = dir.path() + "/user/sounds.xml";
  const std::string longLine = "<Sounds>\n  <sound>" + std::string(4 << 20, 'x') + "</sund>\n</Sounds>\n";
  std::unique_ptr<platform::TNamedMutex> versionHeld;
  const Case cases[] = {
      {"the creation ended at a missing CRC.wav", kUserFile, [&] { fs::remove(testSoundFile()); }, false,
       std::nullopt, {testSoundFile()}},
      {"the creation ended at a version.ini that may not be written", kUserFile,
       [&] {
         dir.touch("version.ini", "[Versions]\n");
         fs::permissions(dir.path() + "/version.ini", fs::perms::owner_read | fs::perms::group_read);
       },
       false, std::nullopt, {"Unable to write to " + dir.path() + "/version.ini"}},
      {"SIGTERM during the version wait", kUserFile,
       [&] {
         versionHeld = platform::TNamedMutex::Create(suitelink::kVersionMutexName, true, nullptr);
         ::raise(SIGTERM);
       },
       false, std::nullopt, {}},
      {"not well-formed", "<Sounds>\n  <sound volume=\"40\">CRC.wav</sund>\n</Sounds>\n", [] {}, true,
       "volume=\"100\" play=\"true\">CRC.wav<", {path + ".bad"}},
      {"a line of 4 MB", longLine, [] {}, true, "<Window top=\"338\" left=\"422\"", {path + ".bad"}},
      {"nobody may read it", kUserFile, [&] { fs::permissions(path, fs::perms::none); }, true,
       "volume=\"100\" play=\"true\">CRC.wav<", {path + ".bad"}},
      {"a FIFO", "", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); }, false, std::nullopt,
       {"not a regular file"}},
      {"a folder", "", [&] { fs::create_directory(path); }, false, std::nullopt, {"not a regular file"}},
      {"a link to the user's file", kUserFile,
       [&] {
         fs::create_directories(fs::path(userFile).parent_path());
         fs::rename(path, userFile);
         fs::permissions(userFile, fs::perms::owner_read | fs::perms::owner_write);
         fs::create_symlink("../user/sounds.xml", path);
       },
       false, "volume=\"40\" play=\"false\">CRC.wav<", {}},
      {"read-only", kUserFile,
       [&] { fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read); },
       false, std::nullopt, {path}},
      {"positions beyond what the window can take",
       "<Sounds><Window top=\"2147483647\" left=\"-2147483648\"/></Sounds>", [] {}, false,
       "<Window top=\"16777215\" left=\"-16777215\"", {}},
  };
  platform::InstallCloseSignals([] {
    if (Form1 != nullptr) Form1->close();
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    newWindow();
    errors.clear();
    writeTestSound();
    for (const std::string& file : {path, path + ".bad", dir.path() + "/version.ini"}) fs::remove_all(file);
    fs::remove_all(dir.path() + "/user");
    if (!c.text.empty()) writeSettings(c.text);
    c.spoil();
    const std::string held = fs::is_symlink(path) ? userFile : path;
    const mode_t kind = modeOf(path);
    const mode_t heldMode = modeOf(held);

    platform::RunReported([&] { form->FormCreate(form.get()); });
    form->show();
    if (!platform::CloseSignalled()) ::raise(SIGTERM);
    for (int round = 0; round < 100 && form->isVisible(); ++round) QCoreApplication::processEvents();
    versionHeld.reset();

    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(errors.size(), c.reports.size()) << (errors.empty() ? "" : errors[0].substr(0, 400));
    for (size_t i = 0; i < errors.size(); ++i) {
      if (i < c.reports.size()) {
        EXPECT_NE(errors[i].find(c.reports[i]), std::string::npos) << errors[i].substr(0, 400);
      }
      EXPECT_LT(errors[i].size(), 400u);  // a quote of the line, not the line
    }
    // Set aside with its mode, which may forbid reading it back.
    if (c.setAside) fs::permissions(path + ".bad", fs::perms::owner_read, fs::perm_options::add);
    EXPECT_EQ(FileContent(path + ".bad"), c.setAside ? c.text : "");
    if (!c.setAside) {
      EXPECT_EQ(modeOf(path) & S_IFMT, kind & S_IFMT);
      EXPECT_EQ(modeOf(held), heldMode);
    }
    if (c.saved) {
      EXPECT_NE(FileContent(held).find(*c.saved), std::string::npos) << FileContent(held).substr(0, 400);
    } else if (S_ISREG(heldMode)) {
      EXPECT_EQ(FileContent(held), c.text);
    }
  }
}

}  // namespace
