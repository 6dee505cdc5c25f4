/*
 * Turns a number into entries of the sound table: spokenWords splits it into hundreds, tens and
 * units and maps each word through NumberSoundIndex, and BuildNumberCallout copies those entries
 * into FWCqueue in reverse order, so the player takes the next word from the back.
 */
#include "NumberCallouts.h"

#include <exception>

std::vector<TplaySound> FWCqueue;

namespace {

constexpr int32_t kOneEntry = 76;
constexpr int32_t kHundredAndEntry = 97;
constexpr int32_t kElevenEntry = 84;

struct TNumberWord {
  int32_t number;
  int32_t entry;
};

// Searched linearly by NumberSoundIndex; eleven to nineteen are not listed because they are
// computed from kElevenEntry, and -100 stands for the joining word.
constexpr TNumberWord kNumberWords[] = {
    {1, 76},  {2, 77},  {3, 78},   {4, 79},  {5, 13},  {6, 80},  {7, 81},  {8, 82},
    {9, 83},  {10, 12}, {20, 11},  {30, 10}, {40, 9},  {50, 8},  {60, 93}, {70, 94},
    {80, 95}, {90, 96}, {100, 7},  {200, 6}, {300, 5}, {400, 4}, {-100, kHundredAndEntry},
};

// The words of n in speaking order.
std::vector<int32_t> spokenWords(int32_t n) {
  // Example: 345 gives h 3, t 4 and u 5, so the words are 3, "hundred and", 40.
  const int32_t h = (n / 100) % 10;
  const int32_t t = (n / 10) % 10;
  const int32_t u = n % 10;
  if (h == 0 && n <= 20) return {NumberSoundIndex(n)};
  if (h == 0) {
    if (u == 0) return {NumberSoundIndex(10 * t)};
    return {NumberSoundIndex(10 * t), NumberSoundIndex(u)};
  }
  // Above 99 the units are not spoken.
  if (t == 0) return {NumberSoundIndex(100 * h)};
  return {NumberSoundIndex(h), kHundredAndEntry, NumberSoundIndex(10 * t)};
}

}  // namespace

bool IsNumberCode(int32_t code) { return code <= kFirstNumberCode && code >= kLastNumberCode; }

int32_t NumberSoundIndex(int32_t n) {
  if (n >= 11 && n <= 19) return kElevenEntry + (n - 11);
  for (const TNumberWord& word : kNumberWords)
    if (word.number == n) return word.entry;
  return kOneEntry;
}

void BuildNumberCallout(int32_t n) {
  FWCqueue.clear();
  try {
    const std::vector<int32_t> words = spokenWords(n);
    std::vector<TplaySound> queue;
    // Reversed so that the first word ends up last; at() throws on an entry past the table, and
    // the queue then stays cleared.
    for (auto word = words.rbegin(); word != words.rend(); ++word) queue.push_back(playSounds.at(*word));
    FWCqueue = std::move(queue);
  } catch (const std::exception&) {
    // A callout that cannot be built is not spoken; the command that asked for it goes on.
  }
}
