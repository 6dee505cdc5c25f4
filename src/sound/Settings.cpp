#include "Settings.h"

#include <QCheckBox>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <pugixml.hpp>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <sys/stat.h>
#include <system_error>
#include <vector>

#include "platform/ProgramDir.h"
#include "platform/ReadFile.h"
#include "platform/ReplaceFile.h"
#include "sound/MainWindow.h"
#include "sound/MessageDecoder.h"
#include "sound/OutputDevices.h"
#include "sound/SoundTable.h"

namespace {

constexpr const char* kDeviceElements[kOutputCount] = {"mainSPKR", "ambientCKPT", "ambientEXT",
                                                       "ambientCabin"};

std::string asciiLower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

TForm1& mainWindow() {
  if (Form1 == nullptr) throw std::logic_error("The main window does not exist");
  return *Form1;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::optional<int32_t> parseInteger(std::string_view text) {
  if (text.size() > 1 && text[0] == '+' && isDigit(text[1])) text.remove_prefix(1);
  int32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// A number: optional sign, digits with an optional "." part, optional exponent. Only whether
// it is zero matters, which its digits before the exponent tell without rounding.
std::optional<bool> parseNumberAsBoolean(std::string_view text) {
  size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  bool digits = false, nonZero = false, point = false;
  for (; i < text.size() && (isDigit(text[i]) || (text[i] == '.' && !point)); ++i) {
    if (text[i] == '.') {
      point = true;
      continue;
    }
    digits = true;
    nonZero = nonZero || text[i] != '0';
  }
  if (!digits) return std::nullopt;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const size_t exponent = i;
    while (i < text.size() && isDigit(text[i])) ++i;
    if (i == exponent) return std::nullopt;
  }
  if (i != text.size()) return std::nullopt;
  return nonZero;
}

std::optional<bool> parseBoolean(std::string_view text) {
  const std::string word = asciiLower(std::string(text));
  if (word == "true") return true;
  if (word == "false") return false;
  return parseNumberAsBoolean(text);
}

std::optional<int32_t> integerAttribute(const pugi::xml_node& node, const char* name) {
  const pugi::xml_attribute attribute = node.attribute(name);
  return attribute ? parseInteger(attribute.value()) : std::nullopt;
}

std::optional<bool> booleanAttribute(const pugi::xml_node& node, const char* name) {
  const pugi::xml_attribute attribute = node.attribute(name);
  return attribute ? parseBoolean(attribute.value()) : std::nullopt;
}

// An element's content when it is one text (the empty text when it has none); nothing when it
// holds anything else, which the writer never produces.
std::optional<std::string> textContent(const pugi::xml_node& node) {
  const pugi::xml_node first = node.first_child();
  if (!first) return std::string();
  const bool text = first.type() == pugi::node_pcdata || first.type() == pugi::node_cdata;
  if (!text || first.next_sibling()) return std::nullopt;
  return std::string(first.value());
}

// At most this many bytes of the offending line go into a parser's error: a line of megabytes
// held the main thread for tens of seconds in the error box's text layout.
constexpr size_t kQuotedBytes = 80;

bool continuationByte(std::string_view text, size_t at) {
  return at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80;
}

// The part of line around offset that the error quotes, cut between UTF-8 characters and
// marked with "..." where cut.
std::string quotedPart(std::string_view line, size_t offset) {
  if (line.size() <= kQuotedBytes) return std::string(line);
  size_t from = std::min(offset > kQuotedBytes / 2 ? offset - kQuotedBytes / 2 : 0, line.size() - kQuotedBytes);
  size_t to = from + kQuotedBytes;
  while (continuationByte(line, from)) ++from;
  while (continuationByte(line, to)) --to;
  return (from > 0 ? "..." : "") + std::string(line.substr(from, to - from)) + (to < line.size() ? "..." : "");
}

// The parser's error as the user needs it: the file, the line, the reason and that line's text.
std::string parseError(const std::string& path, const std::string& text, const pugi::xml_parse_result& result) {
  const size_t offset = std::min(static_cast<size_t>(std::max<ptrdiff_t>(result.offset, 0)), text.size());
  const size_t newline = offset == 0 ? std::string::npos : text.rfind('\n', offset - 1);
  const size_t begin = newline == std::string::npos ? 0 : newline + 1;
  const size_t end = std::min(text.find('\n', begin), text.size());
  const long line = 1 + std::count(text.begin(), text.begin() + static_cast<ptrdiff_t>(begin), '\n');
  return path + ", line " + std::to_string(line) + ": " + result.description() + ": " +
         quotedPart(std::string_view(text).substr(begin, end - begin), offset - begin);
}

// A link stays, so that the saves still reach the user's file through it: the text it led to is
// kept as a copy with that file's mode. Anything else is renamed, as is a link whose file could
// not be read. A link or an older copy at the kept name is replaced itself; what it leads to
// stays.
void keep(const std::string& path, const std::string& kept, const std::string* text) {
  if (text != nullptr && std::filesystem::is_symlink(path)) {
    struct stat original {};
    if (::stat(path.c_str(), &original) != 0) throw std::system_error(errno, std::generic_category());
    platform::WriteCopy(kept, *text, original);
    return;
  }
  if (std::rename(path.c_str(), kept.c_str()) != 0) throw std::system_error(errno, std::generic_category());
}

// The file that a link at path leads to when the kept name leads to it as well: the text is
// kept already, and a save through the link would write the defaults over it.
std::optional<std::string> keptAlready(const std::string& path, const std::string& kept) {
  std::error_code error;
  if (!std::filesystem::is_symlink(path, error) || !std::filesystem::equivalent(path, kept, error)) return std::nullopt;
  return std::filesystem::canonical(path, error).string();
}

// Where the kept text lies: the kept name, or the file it leads to when it is a link. A link
// that leads to no file (a loop of links, or one to a missing file) is named with what it holds.
std::string placeOf(const std::string& kept) {
  std::error_code error;
  if (!std::filesystem::is_symlink(kept, error)) return kept;
  const std::filesystem::path file = std::filesystem::canonical(kept, error);
  if (!error) return kept + ", which leads to " + file.string();
  return kept + ", a link to " + std::filesystem::read_symlink(kept, error).string() + " that leads to no file";
}

// Keeps a file that does not give the settings beside the program under another name, so that
// the saves that follow write over nothing of the user's, and reports it. text: what was read of
// it, when anything was.
[[noreturn]] void setAside(const std::string& path, const std::string& reason, const std::string* text = nullptr) {
  const std::string kept = path + ".bad";
  if (const std::optional<std::string> place = keptAlready(path, kept))
    throw std::runtime_error(reason + "; it is left as it is in " + *place +
                             ", and the settings start from their defaults and will not be saved");
  try {
    keep(path, kept, text);
  } catch (const std::system_error& error) {
    throw std::system_error(error.code(),
                            reason + "; it cannot be kept as " + kept + ", so the settings will not be saved");
  }
  mainWindow().settingsRead = true;
  throw std::runtime_error(reason + "; it is kept as " + placeOf(kept) +
                           ", and the settings start from their defaults");
}

// The settings file's bytes; nothing when there is none. A file that cannot be read goes
// aside; something else in its place is left alone, and nothing will be saved over it.
std::optional<std::string> readSettings(const std::string& path) {
  try {
    return platform::ReadRegularFile(path);
  } catch (const platform::TNotRegularFile& error) {
    throw std::runtime_error(std::string(error.what()) + "; it is left as it is, and the settings will not be saved");
  } catch (const std::system_error& error) {
    setAside(path, error.what());
  }
}

// Qt adds sizes and frame margins to a window's position in int arithmetic; a position within
// its widget-size bound leaves room for them. The window keeps, and later saves, the bounded one.
int heldPosition(int32_t position) { return std::clamp<int32_t>(position, -QWIDGETSIZE_MAX, QWIDGETSIZE_MAX); }

void applyWindow(const pugi::xml_node& window) {
  if (!window) return;
  TForm1& form = mainWindow();
  if (const auto top = integerAttribute(window, "top")) form.move(form.x(), heldPosition(*top));
  if (const auto left = integerAttribute(window, "left")) form.move(heldPosition(*left), form.y());
  if (const auto minimized = booleanAttribute(window, "startMinimized")) startMinimized = *minimized;
}

// A device that is absent now (a headset not plugged in) stays the user's choice: the output
// plays on the default device meanwhile and moves to it when it appears.
std::string savedDevice(const pugi::xml_node& root, const char* element) {
  const std::optional<std::string> name = textContent(root.child(element));
  return name && !name->empty() ? *name : std::string("Default");
}

void applySounds(const pugi::xml_node& root) {
  for (const pugi::xml_node& child : root.children()) {
    if (child.type() != pugi::node_element || asciiLower(child.name()) != "sound") continue;
    // An element that holds more than a text names no sound; the empty name would mean entry 73.
    const std::optional<std::string> name = textContent(child);
    if (!name) continue;
    ApplySoundSetting(*name, integerAttribute(child, "volume").value_or(100),
                      booleanAttribute(child, "play").value_or(true));
  }
}

// The decoder saves through its hook after each volume or enablement setting; the hook is
// filled before main runs, so that no setting message can come before it.
[[maybe_unused]] const bool decoderSaves = (SettingHooks().SaveSettings = SaveSettings, true);

std::string settingsText() {
  const TForm1& form = mainWindow();
  pugi::xml_document document;
  pugi::xml_node root = document.append_child("Sounds");
  pugi::xml_node window = root.append_child("Window");
  window.append_attribute("top") = form.y();
  window.append_attribute("left") = form.x();
  window.append_attribute("startMinimized") = form.CheckBox1->isChecked();
  const TDeviceNames devices = OutputDeviceNames();
  for (int output = 0; output < kOutputCount; ++output)
    root.append_child(kDeviceElements[output]).text().set(devices[output].c_str());
  for (const TplaySound& entry : playSounds) {
    pugi::xml_node sound = root.append_child("sound");
    sound.append_attribute("volume") = *entry.volume;
    sound.append_attribute("play") = entry.Play;
    const std::string name = SoundName(entry);
    if (!name.empty()) sound.text().set(name.c_str());
  }
  std::ostringstream text;
  document.save(text, "  ", pugi::format_indent | pugi::format_no_declaration, pugi::encoding_utf8);
  return text.str();
}

}  // namespace

std::string SettingsPath() { return platform::ProgramDir() + "/sounds.xml"; }

void SaveSettings() {
  if (!mainWindow().settingsRead) return;
  platform::ReplaceFile(SettingsPath(), settingsText());
}

void LoadSettings() {
  const std::string path = SettingsPath();
  const std::optional<std::string> text = readSettings(path);
  if (!text) {
    mainWindow().settingsRead = true;
    return;
  }
  pugi::xml_document document;
  const pugi::xml_parse_result result = document.load_buffer(text->data(), text->size());
  if (!result) setAside(path, parseError(path, *text, result), &*text);
  const pugi::xml_node root = document.child("Sounds");
  if (!root) setAside(path, path + ": no \"Sounds\" element", &*text);

  applyWindow(root.child("Window"));
  TDeviceNames names;
  for (int output = 0; output < kOutputCount; ++output) names[output] = savedDevice(root, kDeviceElements[output]);
  SetOutputsEnabled(names);
  applySounds(root);
  mainWindow().settingsRead = true;
}

void ApplySoundSetting(const std::string& name, int32_t volume, bool play) {
  const std::string key = asciiLower(name);
  for (TplaySound& entry : playSounds) {
    if (asciiLower(SoundName(entry)) != key) continue;
    entry.Play = play;
    *entry.volume = volume;
  }
}
