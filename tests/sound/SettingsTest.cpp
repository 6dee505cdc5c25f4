#include "sound/Settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QString>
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
#include "sound/SoundTable.h"
#include "support/FileMode.h"
#include "support/SoundEntries.h"

namespace {

namespace fs = std::filesystem;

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

// The report quotes a few dozen bytes around the fault of a long line. A cut inside a character
// would leave the report's text invalid UTF-8, which the error box shows garbled.
TEST_F(SettingsTest, TheQuoteOfALongLineIsCutBetweenCharactersAndMarkedWhereCut) {
  std::string euros;  // three bytes each
  for (int i = 0; i < 40; ++i) euros += "€";
  for (const int shift : {0, 1, 2}) {  // brings either cut to each byte of a character in turn
    SCOPED_TRACE(shift);
    start();
    const std::string ascii(shift, 'x');
    writeSettings("<Sounds>\n  <sound>" + euros + ascii + "</sund>" + ascii + euros + "\n</Sounds>\n");
    try {
      form->FormCreate(form.get());
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& error) {
      const std::string text = error.what();
      EXPECT_EQ(QString::fromUtf8(text).toStdString(), text) << "not valid UTF-8: " << text;
      EXPECT_NE(text.find("...€"), std::string::npos) << text;
      EXPECT_NE(text.find("€..."), std::string::npos) << text;
    }
  }
}

// Root ignores permission bits, but not a file that its permission bits let nobody write.
TEST_F(SettingsTest, AFailedSaveRaisesAndLeavesTheOldFileWhole) {
  start();
  writeSettings("<Sounds>\n</Sounds>\n");
  fs::permissions(settingsFile(), fs::perms::owner_read);
  EXPECT_THROW(SaveSettings(), std::system_error);
  EXPECT_EQ(FileContent(settingsFile()), "<Sounds>\n</Sounds>\n");
  fs::permissions(settingsFile(), fs::perms::owner_write, fs::perm_options::add);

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
  fs::permissions(settingsFile(), fs::perms::owner_read);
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

// The module started on a spoilt settings file, or with a step of its creation failing, and
// ended by SIGTERM as the user or the session would end it: the file keeps what the user had,
// whatever the module could not read. A file that does not give settings is kept aside as
// sounds.xml.bad, and the close then writes a new one; one the module may not touch stays.
class SettingsAtTheEndTest : public SettingsTest {
 protected:
  void SetUp() override {
    SettingsTest::SetUp();
    static const bool installed = (platform::InstallCloseSignals([] {
                                     if (Form1 != nullptr) Form1->close();
                                   }),
                                   true);
    (void)installed;
  }

  std::string path() const { return settingsFile(); }
  std::string userFile() const { return dir.path() + "/user/sounds.xml"; }

  // A new main window over sounds.xml holding text (none when empty), then spoil.
  void prepare(const std::string& text, const std::function<void()>& spoil) {
    newWindow();
    errors.clear();
    writeTestSound();
    for (const std::string& file : {path(), path() + ".bad", dir.path() + "/version.ini"}) fs::remove_all(file);
    fs::remove_all(dir.path() + "/user");
    if (!text.empty()) writeSettings(text);
    spoil();
  }

  // The creation, then the close that SIGTERM brings.
  void runAndTerminate() {
    platform::RunReported([&] { form->FormCreate(form.get()); });
    form->show();
    if (!platform::CloseSignalled()) ::raise(SIGTERM);
    for (int round = 0; round < 100 && form->isVisible(); ++round) QCoreApplication::processEvents();
    versionHeld.reset();
    EXPECT_FALSE(form->isVisible());
  }

  // Whether the reports are as many as parts, each holding its part, in order.
  ::testing::AssertionResult reportedInOrder(const std::vector<std::string>& parts) const {
    bool each = errors.size() == parts.size();
    for (size_t i = 0; each && i < parts.size(); ++i) each = errors[i].find(parts[i]) != std::string::npos;
    if (each) return ::testing::AssertionSuccess();
    auto failure = ::testing::AssertionFailure() << errors.size() << " reports";
    for (const std::string& error : errors) failure << "\n  " << error.substr(0, 400);
    return failure;
  }

  std::unique_ptr<platform::TNamedMutex> versionHeld;
};

TEST_F(SettingsAtTheEndTest, AFileTheModuleDidNotReadOrMayNotWriteStaysAsItWas) {
  struct Case {
    const char* name;
    std::function<void()> spoil;       // after sounds.xml is written
    std::vector<std::string> reports;  // a part of each report, in order
  };
  const Case cases[] = {
      {"the creation ended at a missing CRC.wav", [&] { fs::remove(testSoundFile()); }, {testSoundFile()}},
      {"the creation ended at a version.ini that may not be written",
       [&] {
         dir.touch("version.ini", "[Versions]\n");
         fs::permissions(dir.path() + "/version.ini", fs::perms::owner_read | fs::perms::group_read);
       },
       {"Unable to write to " + dir.path() + "/version.ini"}},
      {"SIGTERM during the version wait",
       [&] {
         versionHeld = platform::TNamedMutex::Create(suitelink::kVersionMutexName, true, nullptr);
         ::raise(SIGTERM);
       },
       {}},
      {"read-only",
       [&] { fs::permissions(path(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read); },
       {path()}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    prepare(kUserFile, c.spoil);
    const mode_t mode = modeOf(path());
    runAndTerminate();
    EXPECT_TRUE(reportedInOrder(c.reports));
    EXPECT_EQ(FileContent(path()), kUserFile);
    EXPECT_EQ(modeOf(path()), mode);
    EXPECT_FALSE(fs::exists(path() + ".bad"));
  }
}

TEST_F(SettingsAtTheEndTest, SomethingOtherThanAFileInItsPlaceIsLeftThere) {
  struct Case {
    const char* name;
    std::function<void()> spoil;  // puts it in place of sounds.xml
    mode_t kind;
  };
  const Case cases[] = {
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(path().c_str(), 0644), 0); }, S_IFIFO},
      {"a folder", [&] { fs::create_directory(path()); }, S_IFDIR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    prepare("", c.spoil);
    runAndTerminate();
    EXPECT_TRUE(reportedInOrder({"not a regular file"}));
    EXPECT_EQ(modeOf(path()) & S_IFMT, c.kind);
    EXPECT_FALSE(fs::exists(path() + ".bad"));
  }
}

TEST_F(SettingsAtTheEndTest, AFileThatGivesNoSettingsIsKeptAsideWithItsModeAndTheCloseWritesTheDefaults) {
  struct Case {
    const char* name;
    std::string text;
    std::function<void()> spoil;  // after sounds.xml is written
    bool link = false;            // sounds.xml a link, which is renamed: the report names its file
  };
  const Case cases[] = {
      {"not well-formed", "<Sounds>\n  <sound volume=\"40\">CRC.wav</sund>\n</Sounds>\n", [] {}},
      {"a line of 4 MB", "<Sounds>\n  <sound>" + std::string(4 << 20, 'x') + "</sund>\n</Sounds>\n", [] {}},
      {"nobody may read it", kUserFile, [&] { fs::permissions(path(), fs::perms::none); }},
      {"a link to a file that nobody may read", kUserFile,
       [&] {
         fs::create_directories(fs::path(userFile()).parent_path());
         fs::rename(path(), userFile());
         fs::permissions(userFile(), fs::perms::none);
         fs::create_symlink("../user/sounds.xml", path());
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    prepare(c.text, c.spoil);
    const mode_t mode = modeOf(path());
    runAndTerminate();
    const std::string place = c.link ? path() + ".bad, which leads to " + fs::canonical(userFile()).string()
                                     : path() + ".bad";
    EXPECT_TRUE(reportedInOrder({"it is kept as " + place + ", and"}));
    EXPECT_LT(errors.at(0).size(), 400u);  // a quote of the line, not the line
    EXPECT_EQ(modeOf(path() + ".bad"), mode);
    fs::permissions(path() + ".bad", fs::perms::owner_read, fs::perm_options::add);
    EXPECT_EQ(FileContent(path() + ".bad"), c.text);
    const std::string saved = FileContent(path());
    EXPECT_NE(saved.find("<Window top=\"338\" left=\"422\""), std::string::npos) << saved.substr(0, 400);
    EXPECT_NE(saved.find("volume=\"100\" play=\"true\">CRC.wav<"), std::string::npos) << saved.substr(0, 400);
  }
}

// The link stays, its file keeps its mode, and the close writes the user's values into it.
TEST_F(SettingsAtTheEndTest, ALinkToTheUsersFileIsWrittenThrough) {
  prepare(kUserFile, [&] {
    fs::create_directories(fs::path(userFile()).parent_path());
    fs::rename(path(), userFile());
    fs::permissions(userFile(), fs::perms::owner_read | fs::perms::owner_write);
    fs::create_symlink("../user/sounds.xml", path());
  });
  const mode_t mode = modeOf(userFile());
  runAndTerminate();
  EXPECT_TRUE(reportedInOrder({}));
  EXPECT_TRUE(fs::is_symlink(path()));
  EXPECT_EQ(modeOf(userFile()), mode);
  const std::string saved = FileContent(userFile());
  EXPECT_NE(saved, kUserFile);
  EXPECT_NE(saved.find("volume=\"40\" play=\"false\">CRC.wav<"), std::string::npos) << saved;
  EXPECT_FALSE(fs::exists(path() + ".bad"));
}

// sounds.xml a link to the file that the kept name leads to, sounds.xml.bad itself or a file
// elsewhere: the text is kept there already. It stays as it was, with its mode, the report says
// where it is, and nothing is saved over it through the link, the close's save included.
TEST_F(SettingsAtTheEndTest, ALinkToTheFileOfTheKeptNameLeavesTheTextThereAndSavesNothing) {
  const std::string malformed = "<Sounds>\n  <sound volume=\"40\">CRC.wav</sund>\n</Sounds>\n";
  struct Case {
    const char* name;
    std::string text;
    fs::perms mode;
    std::string userFile;  // where the text lies
    std::string report;
  };
  const std::string bad = path() + ".bad";
  const fs::perms ownerOnly = fs::perms::owner_read | fs::perms::owner_write;
  const Case cases[] = {
      {"sounds.xml.bad itself, not well-formed", malformed, ownerOnly, bad, "line 2"},
      {"sounds.xml.bad itself, no Sounds element", "<Settings/>\n", ownerOnly, bad, "\"Sounds\""},
      {"sounds.xml.bad itself, unreadable", kUserFile, fs::perms::owner_write, bad, "Cannot read"},
      {"a file that sounds.xml.bad leads to as well", malformed, ownerOnly, userFile(), "line 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    prepare("", [&] {
      fs::create_directories(fs::path(userFile()).parent_path());
      std::ofstream(c.userFile, std::ios::binary) << c.text;
      fs::permissions(c.userFile, c.mode);
      if (c.userFile != bad) fs::create_symlink(c.userFile, bad);
      fs::create_symlink(fs::path(bad).filename(), path());
    });
    const mode_t mode = modeOf(c.userFile);
    runAndTerminate();
    EXPECT_TRUE(reportedInOrder({c.report}));
    if (!errors.empty()) {
      const std::string place = "left as it is in " + fs::canonical(c.userFile).string();
      EXPECT_NE(errors[0].find(place), std::string::npos) << errors[0];
      EXPECT_NE(errors[0].find("will not be saved"), std::string::npos) << errors[0];
    }
    EXPECT_TRUE(fs::is_symlink(path()));
    EXPECT_EQ(modeOf(c.userFile), mode);
    fs::permissions(c.userFile, fs::perms::owner_read, fs::perm_options::add);
    EXPECT_EQ(FileContent(c.userFile), c.text);
    fs::remove(path());
  }
}

TEST_F(SettingsAtTheEndTest, PositionsBeyondWhatTheWindowCanTakeAreSavedAsItHeldThem) {
  prepare("<Sounds><Window top=\"2147483647\" left=\"-2147483648\"/></Sounds>", [] {});
  runAndTerminate();
  EXPECT_TRUE(reportedInOrder({}));
  EXPECT_NE(FileContent(path()).find("<Window top=\"16777215\" left=\"-16777215\""), std::string::npos)
      << FileContent(path());
}

// A link to a malformed file: its text is kept beside the program as sounds.xml.bad, with the
// file's mode, and the link stays, so that the saves that follow still write the user's file
// through it. A link left at the kept name does not carry the copy into the file that it leads
// to.
TEST_F(SettingsTest, AMalformedFileBehindALinkIsCopiedAsideAndTheLinkStays) {
  start();
  const std::string malformed = "<Sounds>\n  <sound volume=\"40\">CRC.wav</sund>\n</Sounds>\n";
  const std::string userFile = dir.touch("user/sounds.xml", malformed);
  fs::permissions(userFile, fs::perms::owner_read | fs::perms::owner_write);
  const std::string otherFile = dir.touch("user/other.xml", "the user's other file");
  const std::string kept = settingsFile() + ".bad";
  fs::create_symlink("../user/sounds.xml", settingsFile());
  fs::create_symlink("../user/other.xml", kept);
  newWindow();

  try {
    LoadSettings();
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("it is kept as " + kept), std::string::npos) << error.what();
  }
  EXPECT_TRUE(fs::is_symlink(settingsFile()));
  EXPECT_EQ(modeOf(kept), S_IFREG | 0600);
  EXPECT_EQ(FileContent(kept), malformed);
  EXPECT_EQ(FileContent(otherFile), "the user's other file");

  SaveSettings();
  EXPECT_TRUE(fs::is_symlink(settingsFile()));
  EXPECT_NE(FileContent(userFile).find("volume=\"100\" play=\"true\">CRC.wav<"), std::string::npos);
  EXPECT_EQ(FileContent(kept), malformed);
}

// A link loop at sounds.xml gives no settings: the link is kept aside as sounds.xml.bad, and the
// report names what it holds.
TEST_F(SettingsTest, ALinkLoopIsKeptAsideAndNamedInTheReport) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> links;  // name, what it holds
    std::string held;                                        // what sounds.xml holds
  };
  const Case cases[] = {
      {"to itself", {{"sounds.xml", "sounds.xml"}}, "sounds.xml"},
      {"through another link", {{"sounds.xml", "loop.xml"}, {"loop.xml", "sounds.xml"}}, "loop.xml"},
      {"to a loop beside it", {{"sounds.xml", "a.xml"}, {"a.xml", "b.xml"}, {"b.xml", "a.xml"}}, "a.xml"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start();
    for (const char* name : {"sounds.xml", "sounds.xml.bad", "loop.xml", "a.xml", "b.xml"})
      fs::remove(programDir + "/" + std::string(name));
    for (const auto& [name, held] : c.links) fs::create_symlink(held, programDir + "/" + name);
    newWindow();
    try {
      LoadSettings();
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& error) {
      const std::string kept = "it is kept as " + settingsFile() + ".bad, a link to " + c.held + " that leads to no file";
      EXPECT_NE(std::string(error.what()).find(kept), std::string::npos) << error.what();
    }
    EXPECT_TRUE(fs::is_symlink(settingsFile() + ".bad"));
  }
}

// The user's own files named like a file beside the settings, <file>.new, stay as they are when
// the settings are saved, beside sounds.xml and beside the file that it links to.
TEST_F(SettingsTest, TheUsersDotNewFilesStayWhenTheSettingsAreSaved) {
  struct Case {
    const char* name;
    bool link;         // sounds.xml a link to ../user/U.xml
    std::string kept;  // the user's file, below the test's folder
  };
  const Case cases[] = {
      {"beside sounds.xml", false, "sound/sounds.xml.new"},
      {"beside the file that sounds.xml links to", true, "user/U.xml.new"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start();
    fs::remove_all(dir.path() + "/user");
    if (c.link) {
      dir.touch("user/U.xml", "<Sounds/>");
      fs::create_symlink("../user/U.xml", settingsFile());
    } else {
      writeSettings("<Sounds/>");
    }
    const std::string user = dir.touch(c.kept, "the user's own\n");
    const std::vector<std::string> entries = TempDir::EntriesOf(fs::path(user).parent_path());
    SaveSettings();
    SaveSettings();
    EXPECT_NE(FileContent(settingsFile()).find("<Sounds>"), std::string::npos);
    EXPECT_EQ(FileContent(user), "the user's own\n");
    EXPECT_EQ(TempDir::EntriesOf(fs::path(user).parent_path()), entries);
    fs::remove(user);
  }
}

}  // namespace
