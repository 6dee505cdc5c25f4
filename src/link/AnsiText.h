#pragma once
// The suite's 8-bit texts are Latin-1. Any thread.
#include <string>

namespace suitelink {

// utf8 as Latin-1: characters U+0000 to U+00FF become the byte of the same value, every other
// character (and every invalid UTF-8 sequence) becomes "?".
std::string ToAnsi(const std::string& utf8);

}  // namespace suitelink
