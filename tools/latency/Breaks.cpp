// bench-breaks: the breaks in a steady tone that never touches zero: every run of zero samples
// between the tone's first and last sound is one, an underrun that the sink filled with silence.
//
//   bench-breaks SAMPLES_FILE
//
// SAMPLES_FILE: raw 16-bit mono samples at 48 kHz, native order. Prints "breaks=N lost_ms=L
// seconds=S" (S the tone's length) and then a line of each break's time in s from the tone's start.
#include <cstdint>
#include <cstdio>
#include <vector>

int main(int argc, char* argv[]) {
  if (argc != 2) {
    std::fputs("usage: bench-breaks SAMPLES_FILE\n", stderr);
    return 2;
  }
  std::FILE* in = std::fopen(argv[1], "rb");
  if (in == nullptr) {
    std::perror("bench-breaks");
    return 1;
  }
  std::vector<int16_t> samples;
  int16_t block[4096];
  for (size_t read; (read = std::fread(block, sizeof block[0], 4096, in)) > 0;) samples.insert(samples.end(), block, block + read);
  std::fclose(in);

  constexpr double kRate = 48000;
  size_t first = 0, last = samples.size();
  while (first < last && samples[first] == 0) ++first;
  while (last > first && samples[last - 1] == 0) --last;
  std::vector<double> at;
  size_t lost = 0;
  for (size_t i = first; i < last; ++i) {
    if (samples[i] != 0) continue;
    if (samples[i - 1] != 0) at.push_back(static_cast<double>(i - first) / kRate);
    ++lost;
  }
  std::printf("breaks=%zu lost_ms=%.1f seconds=%.1f\n", at.size(), static_cast<double>(lost) * 1000 / kRate,
              static_cast<double>(last - first) / kRate);
  for (double t : at) std::printf("%.3f ", t);
  std::puts("");
  return 0;
}
