#pragma once
// What the senders of the decoding benches print: one line at a time, flushed at once, and times
// in ms with a tenth.
#include <cstdint>
#include <cstdio>
#include <string>

inline std::string Ms(int64_t ns) { return std::to_string(ns / 1000000) + "." + std::to_string(ns / 100000 % 10); }

inline void PrintLine(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}
