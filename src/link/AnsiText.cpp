#include "AnsiText.h"

#include <QList>
#include <QString>

namespace suitelink {

std::string ToAnsi(const std::string& utf8) {
  // Whole code points, so that a character outside the BMP becomes one "?", not two.
  const auto characters = QString::fromStdString(utf8).toUcs4();
  std::string ansi;
  ansi.reserve(characters.size());
  for (const auto c : characters) ansi.push_back(c <= 0xFF ? static_cast<char>(c) : '?');
  return ansi;
}

}  // namespace suitelink
