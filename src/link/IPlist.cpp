/*
 * Reads, writes and clears entries of the shared list one field at a time through std::atomic_ref,
 * so readers without a lock see no torn field. The release store of TypeInstr in WriteEntry pairs
 * with ReadEntry's acquire load: a reader that sees the new type also sees the IP and port stored
 * before it.
 */
#include "IPlist.h"

#include <atomic>

static_assert(std::atomic_ref<int32_t>::required_alignment <= alignof(TIPlistEntry));

TIPlistEntry ReadEntry(TIPlist& list, int i) {
  TIPlistEntry& shared = list.entries[i];
  TIPlistEntry entry;
  entry.TypeInstr = std::atomic_ref(shared.TypeInstr).load(std::memory_order_acquire);
  entry.IP = std::atomic_ref(shared.IP).load(std::memory_order_relaxed);
  entry.port = std::atomic_ref(shared.port).load(std::memory_order_relaxed);
  return entry;
}

void WriteEntry(TIPlist& list, int i, const TIPlistEntry& entry) {
  TIPlistEntry& shared = list.entries[i];
  std::atomic_ref(shared.IP).store(entry.IP, std::memory_order_relaxed);
  std::atomic_ref(shared.port).store(entry.port, std::memory_order_relaxed);
  std::atomic_ref(shared.TypeInstr).store(entry.TypeInstr, std::memory_order_release);
}

void ClearEntry(TIPlist& list, int i) {
  TIPlistEntry& shared = list.entries[i];
  std::atomic_ref(shared.TypeInstr).store(0);
  std::atomic_ref(shared.IP).store(0);
  std::atomic_ref(shared.port).store(0);
}

bool IsReachable(const TIPlistEntry& entry) { return entry.IP != 0 && entry.port != 0; }
