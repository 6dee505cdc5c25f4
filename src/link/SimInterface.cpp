/*
 * Loads the simulator-interface library with dlopen, looks up its entry points by name into global
 * slots, starts it, and later closes and unloads it. LoadSimInterface binds Tarkel_Start first and
 * treats its absence as no usable library. forEachLaterSlot names every other slot in one place
 * and serves both binding and emptying, so a new entry point needs adding only there.
 * UnloadSimInterface empties the slots before it calls the library's close.
 */
#include "SimInterface.h"

#include <dlfcn.h>

#include "AnsiText.h"

namespace suitelink {

void* SimLibHandle = nullptr;

TTarkel_Start Tarkel_Start = nullptr;
TTarkel_Close Tarkel_Close = nullptr;
TTarkel_Timer_ReadFmap Tarkel_Timer_ReadFmap = nullptr;
TTarkel_READinteger Tarkel_READinteger = nullptr;
TTarkel_READfloat Tarkel_READfloat = nullptr;
TTarkel_READbool Tarkel_READbool = nullptr;
TTarkel_READstr Tarkel_READstr = nullptr;
TTarkel_WRITEinteger Tarkel_WRITEinteger = nullptr;
TTarkel_WRITEfloat Tarkel_WRITEfloat = nullptr;
TTarkel_WRITEbool Tarkel_WRITEbool = nullptr;
TTarkel_WRITEstr Tarkel_WRITEstr = nullptr;
TTarkel_FlapsDef Tarkel_FlapsDef = nullptr;
TTarkel_SlatsDef Tarkel_SlatsDef = nullptr;
TTarkel_CheckVersion Tarkel_CheckVersion = nullptr;

namespace {

constexpr const char* kLibraryName = "Tarkel_FS.so";

void* openLibrary(const std::string& folder) {
  // RTLD_NOW: a library with unresolved references fails here rather than inside a later call.
  constexpr int kFlags = RTLD_NOW | RTLD_LOCAL;
  // With a folder, only that path is tried. Without one, the loader's search order is tried first,
  // then the parent of the current folder.
  if (!folder.empty()) return dlopen((folder + "/" + kLibraryName).c_str(), kFlags);
  void* handle = dlopen(kLibraryName, kFlags);
  if (handle == nullptr) handle = dlopen((std::string("../") + kLibraryName).c_str(), kFlags);
  return handle;
}

template <typename TSlot>
void bind(void* handle, const char* name, TSlot& slot) {
  // A name the library does not export leaves the slot nullptr.
  slot = reinterpret_cast<TSlot>(dlsym(handle, name));
}

// visit(name, slot) for every slot but Tarkel_Start, in the order of binding.
template <typename TVisit>
void forEachLaterSlot(TVisit&& visit) {
  visit("Tarkel_Close", Tarkel_Close);
  visit("Tarkel_Timer_ReadFmap", Tarkel_Timer_ReadFmap);
  visit("Tarkel_READinteger", Tarkel_READinteger);
  visit("Tarkel_READfloat", Tarkel_READfloat);
  visit("Tarkel_READbool", Tarkel_READbool);
  visit("Tarkel_READstr", Tarkel_READstr);
  visit("Tarkel_WRITEinteger", Tarkel_WRITEinteger);
  visit("Tarkel_WRITEfloat", Tarkel_WRITEfloat);
  visit("Tarkel_WRITEbool", Tarkel_WRITEbool);
  visit("Tarkel_WRITEstr", Tarkel_WRITEstr);
  visit("Tarkel_FlapsDef", Tarkel_FlapsDef);
  visit("Tarkel_SlatsDef", Tarkel_SlatsDef);
  visit("Tarkel_CheckVersion", Tarkel_CheckVersion);
}

void emptySlots() {
  SimLibHandle = nullptr;
  Tarkel_Start = nullptr;
  forEachLaterSlot([](const char*, auto& slot) { slot = nullptr; });
}

}  // namespace

bool LoadSimInterface(const std::string& folder) {
  try {
    void* handle = openLibrary(folder);
    if (handle == nullptr) return false;
    bind(handle, "Tarkel_Start", Tarkel_Start);
    if (Tarkel_Start == nullptr) {
      dlclose(handle);  // nothing of it was called, so nothing keeps it
      return false;
    }
    // The handle is recorded before the remaining slots are bound and the library is started. If
    // Tarkel_Start or the first read throws, UnloadSimInterface can still find and close the
    // library.
    SimLibHandle = handle;
    forEachLaterSlot([handle](const char* name, auto& slot) { bind(handle, name, slot); });
    // The converted text lives until Tarkel_Start returns, which is as long as the library may use
    // it.
    const std::string ansiFolder = ToAnsi(folder);
    Tarkel_Start(ansiFolder.c_str());
    if (Tarkel_Timer_ReadFmap != nullptr) Tarkel_Timer_ReadFmap(0);
    return true;
  } catch (...) {
    return false;
  }
}

void UnloadSimInterface() {
  if (SimLibHandle == nullptr) return;
  void* const handle = SimLibHandle;
  // The close entry is copied before the slots are emptied, so every slot is already empty while
  // close runs.
  const TTarkel_Close close = Tarkel_Close;
  emptySlots();
  try {
    if (close != nullptr) close(0);
    // Reached only when close returns normally; a throwing close skips dlclose.
    dlclose(handle);
  } catch (...) {
    // A library whose close failed may still run code of its own: it stays loaded.
  }
}

}  // namespace suitelink
