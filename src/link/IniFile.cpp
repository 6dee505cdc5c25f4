#include "IniFile.h"

#include <algorithm>
#include <exception>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "platform/ReadFile.h"
#include "platform/ReplaceFile.h"

namespace suitelink {
namespace {

// One line of the file, its terminator ("\n", "\r\n" or none for an unterminated last line)
// kept apart, so that a line left alone is written back byte for byte.
struct TIniLine {
  std::string text;
  std::string end;
};

std::runtime_error writeError(const std::string& path) {
  return std::runtime_error("Unable to write to " + path);
}

std::vector<TIniLine> splitLines(const std::string& content) {
  std::vector<TIniLine> lines;
  size_t start = 0;
  while (start < content.size()) {
    const size_t newline = content.find('\n', start);
    TIniLine line;
    if (newline == std::string::npos) {
      line.text = content.substr(start);
      start = content.size();
    } else {
      const bool crlf = newline > start && content[newline - 1] == '\r';
      line.text = content.substr(start, newline - start - (crlf ? 1 : 0));
      line.end = crlf ? "\r\n" : "\n";
      start = newline + 1;
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

std::string_view trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool sameName(std::string_view a, std::string_view b) {
  const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [&](char x, char y) { return lower(x) == lower(y); });
}

// The name of a section heading, or nothing for any other line.
std::optional<std::string_view> sectionName(std::string_view line) {
  const std::string_view text = trimmed(line);
  if (text.empty() || text.front() != '[') return std::nullopt;
  const std::string_view inner = text.substr(1);
  return trimmed(inner.substr(0, inner.find(']')));
}

std::string_view keyName(std::string_view line) { return trimmed(line.substr(0, line.find('='))); }

void setValue(std::vector<TIniLine>& lines, const std::string& section, const std::string& key,
              const std::string& value) {
  const std::string newline = lines.empty() || lines.front().end.empty() ? "\n" : lines.front().end;
  const std::string entry = key + "=" + value;
  auto heading = std::find_if(lines.begin(), lines.end(), [&](const TIniLine& line) {
    const auto name = sectionName(line.text);
    return name && sameName(*name, section);
  });
  if (heading == lines.end()) {
    if (!lines.empty() && lines.back().end.empty()) lines.back().end = newline;
    lines.push_back({"[" + section + "]", newline});
    lines.push_back({entry, newline});
    return;
  }
  auto lastFilled = heading;
  for (auto it = std::next(heading); it != lines.end() && !sectionName(it->text); ++it) {
    if (sameName(keyName(it->text), key)) {
      it->text = entry;
      return;
    }
    if (!trimmed(it->text).empty()) lastFilled = it;
  }
  if (lastFilled->end.empty()) lastFilled->end = newline;
  lines.insert(std::next(lastFilled), {entry, newline});
}

}  // namespace

void WriteIniString(const std::string& path, const std::string& section, const std::string& key,
                    const std::string& value) {
  std::string content;
  try {
    std::vector<TIniLine> lines = splitLines(platform::ReadRegularFile(path).value_or(std::string()));
    setValue(lines, section, key, value);
    for (const TIniLine& line : lines) content += line.text + line.end;
    // The suite's programs share the file: a full disk or a crash must not leave it cut short.
    // A read-only install still lets each program write its entry, as the suite's INI routine did.
    platform::ReplaceFile(path, content, platform::TFolderRefuses::WriteInPlace);
  } catch (const std::exception&) {
    throw writeError(path);
  }
}

}  // namespace suitelink
