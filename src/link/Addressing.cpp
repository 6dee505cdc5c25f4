/*
 * Converts IPv4 addresses between their integer form and dotted text, and decides which instrument
 * types receive a send. StrToIP splits the text with splitItems, parses each item with toInteger
 * and packs the four values with IPFromOctets; any exception on the way becomes the result 0.
 */
#include "Addressing.h"

#include <array>
#include <charconv>
#include <stdexcept>

namespace {

// A zero byte is not blank, so splitItems stops on it rather than skipping it.
bool isBlank(char c) { return c >= 1 && c <= ' '; }

// "abc""d" gives abc"d; a text without its closing quote runs to the end.
std::string takeQuoted(const std::string& text, size_t& pos) {
  // pos enters on the opening quote and leaves just past the closing one, or at the end of the
  // text.
  std::string item;
  for (++pos; pos < text.size(); ++pos) {
    if (text[pos] != '"') {
      item += text[pos];
    } else if (pos + 1 < text.size() && text[pos + 1] == '"') {
      item += '"';
      ++pos;
    } else {
      ++pos;
      break;
    }
  }
  return item;
}

// The delimited-text rule of the suite's original platform in its non-strict form.
std::vector<std::string> splitItems(const std::string& text, char delimiter) {
  std::vector<std::string> items;
  size_t pos = 0;
  auto skipBlanks = [&] {
    while (pos < text.size() && isBlank(text[pos])) ++pos;
  };
  skipBlanks();
  while (pos < text.size() && text[pos] != '\0') {
    if (text[pos] == '"') {
      items.push_back(takeQuoted(text, pos));
    } else {
      const size_t start = pos;
      while (pos < text.size() && static_cast<unsigned char>(text[pos]) > ' ' &&
             text[pos] != delimiter)
        ++pos;
      items.push_back(text.substr(start, pos - start));
    }
    skipBlanks();
    if (pos < text.size() && text[pos] == delimiter) {
      // A delimiter that is the text's last byte adds an empty item, so "1.2.3." gives four items
      // and then fails in toInteger on the empty one.
      if (pos + 1 == text.size()) items.emplace_back();
      ++pos;
      skipBlanks();
    }
  }
  return items;
}

// A whole item in decimal with an optional sign, within 32 bits.
int32_t toInteger(const std::string& item) {
  const char* first = item.data();
  const char* last = first + item.size();
  // A lone "+" becomes empty and is rejected below; "+-5" keeps its "+", which from_chars refuses.
  if (first != last && *first == '+' && (first + 1 == last || first[1] != '-'))
    ++first;  // from_chars takes "-" only
  int32_t value = 0;
  const auto [end, error] = std::from_chars(first, last, value);
  // end != last rejects trailing characters such as "12a"; a value outside 32 bits fails with
  // result_out_of_range.
  if (error != std::errc() || end != last || first == last) throw std::invalid_argument(item);
  return value;
}

}  // namespace

std::string IPToStr(int32_t ip) {
  const auto bits = static_cast<uint32_t>(ip);
  return std::to_string(bits >> 24) + "." + std::to_string((bits >> 16) & 0xFF) + "." +
         std::to_string((bits >> 8) & 0xFF) + "." + std::to_string(bits & 0xFF);
}

int32_t IPFromOctets(int32_t a, int32_t b, int32_t c, int32_t d) {
  auto octet = [](int32_t v) { return static_cast<uint32_t>(v) & 0xFF; };
  return static_cast<int32_t>(octet(a) << 24 | octet(b) << 16 | octet(c) << 8 | octet(d));
}

int32_t StrToIP(const std::string& text) {
  try {
    const std::vector<std::string> items = splitItems(text, '.');
    if (items.size() != 4) throw std::invalid_argument("Invalid IP4 Address string");
    std::array<int32_t, 4> octets{};
    for (int i = 3; i >= 0; --i) octets[i] = toInteger(items[i]);
    return IPFromOctets(octets[0], octets[1], octets[2], octets[3]);
  } catch (const std::exception&) {
    return 0;
  }
}

// A type equal to T matches first, so a group number also receives sends addressed to itself.
bool InstrInGroup(int32_t T, int32_t A) {
  if (A == T) return true;
  switch (T) {
    case 25:
      return A == 4 || A == 5 || A == 8 || A == 9 || A == 11 || A == 12 || A == 26;
    case 16:
      return A >= 27 && A <= 33;
    default:
      return false;
  }
}

// For example 65537 gives 1 and -1 gives 65535.
uint16_t UdpPort(int32_t port) { return static_cast<uint16_t>(static_cast<uint32_t>(port) & 0xFFFF); }
