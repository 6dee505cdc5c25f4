#pragma once
// The shared program list "IPlist": 128 reserved bytes, then 100 entries of (TypeInstr, IP,
// port), native 32-bit integers. Entry 0 is the server's; entries 1 to 99 are the programs that
// registered with it.
// Only the server writes it (its main thread at start, then its listener thread), while the
// main threads of every program read it, without a lock: each field is one aligned atomic
// 32-bit access. It lives while some program has it mapped: the first program to map it after
// all others have let it go finds it empty.
#include <cstddef>
#include <cstdint>

struct TIPlistEntry {
  int32_t TypeInstr = 0;
  int32_t IP = 0;
  int32_t port = 0;
  bool operator==(const TIPlistEntry&) const = default;
};

inline constexpr int kIPlistEntries = 100;

struct TIPlist {
  uint8_t reserved[128];  // never read or written
  TIPlistEntry entries[kIPlistEntries];
};
static_assert(sizeof(TIPlist) == 1328);
static_assert(offsetof(TIPlist, entries) == 128);

// The name of the shared block.
inline constexpr const char* kIPlistName = "IPlist";

TIPlistEntry ReadEntry(TIPlist& list, int i);
// Writes IP and port, then TypeInstr: an entry appended into an empty one (TypeInstr 0) is
// taken by readers only once it is whole.
void WriteEntry(TIPlist& list, int i, const TIPlistEntry& entry);
// Zeroes TypeInstr, then IP and port: no send to the entry's type takes it once its address
// goes. Readers still skip an entry without an address or port (IsReachable), as one may have
// read the type just before.
void ClearEntry(TIPlist& list, int i);
// Whether an entry names a program that can be sent to: one with an address and a port, never
// one half cleared.
bool IsReachable(const TIPlistEntry& entry);
