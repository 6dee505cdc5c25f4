#pragma once
// The binding of the simulator-interface library Tarkel_FS.so, which comes with the simulator
// interface and lies outside the module. The library's entry points are reached only through
// the slots below; a slot is empty (nullptr) while the library is unbound or does not export
// that entry point, and an empty slot must never be called: every caller tests the slot it
// calls, Tarkel_Timer_ReadFmap included.
//
// Main thread only: the binding, the unbinding and every call through a slot. The library is
// never called from two threads. The binding owns the loaded library; UnloadSimInterface frees it.
#include <cstdint>
#include <string>

// The entry points' calling forms, shared with every library that takes Tarkel_FS.so's place.
// Of the fourteen, the module calls Tarkel_Start, Tarkel_Close, Tarkel_Timer_ReadFmap and
// Tarkel_READinteger; the other ten are bound and never called.
extern "C" {
// folder: zero-terminated Latin-1 text, valid during the call only.
using TTarkel_Start = void (*)(const char* folder);
using TTarkel_Close = void (*)(int32_t reserved);
using TTarkel_Timer_ReadFmap = void (*)(int32_t reserved);
using TTarkel_READinteger = int32_t (*)(int32_t index);
using TTarkel_READfloat = double (*)(int32_t index);
using TTarkel_READbool = bool (*)(int32_t index);
// The text stays the library's and stays valid until the library's next call.
using TTarkel_READstr = const char* (*)(int32_t index);
using TTarkel_WRITEinteger = void (*)(int32_t index, int32_t value);
using TTarkel_WRITEfloat = void (*)(int32_t index, double value);
using TTarkel_WRITEbool = void (*)(int32_t index, bool value);
using TTarkel_WRITEstr = void (*)(int32_t index, const char* value);
using TTarkel_FlapsDef = double (*)(int32_t detent);
using TTarkel_SlatsDef = double (*)(int32_t detent);
using TTarkel_CheckVersion = int32_t (*)();
}

namespace suitelink {

// The index whose value turns non-zero once the library is ready to be polled.
inline constexpr int32_t kSimReadyIndex = 97;

// The loaded library; nullptr while unbound. Set only once the library exports Tarkel_Start.
extern void* SimLibHandle;

extern TTarkel_Start Tarkel_Start;
extern TTarkel_Close Tarkel_Close;
extern TTarkel_Timer_ReadFmap Tarkel_Timer_ReadFmap;
extern TTarkel_READinteger Tarkel_READinteger;
extern TTarkel_READfloat Tarkel_READfloat;
extern TTarkel_READbool Tarkel_READbool;
extern TTarkel_READstr Tarkel_READstr;
extern TTarkel_WRITEinteger Tarkel_WRITEinteger;
extern TTarkel_WRITEfloat Tarkel_WRITEfloat;
extern TTarkel_WRITEbool Tarkel_WRITEbool;
extern TTarkel_WRITEstr Tarkel_WRITEstr;
extern TTarkel_FlapsDef Tarkel_FlapsDef;
extern TTarkel_SlatsDef Tarkel_SlatsDef;
extern TTarkel_CheckVersion Tarkel_CheckVersion;

// Loads folder + "/Tarkel_FS.so" (an empty folder: "Tarkel_FS.so" by the loader's search
// order, else "../Tarkel_FS.so" from the current folder), binds the slots, calls Tarkel_Start
// with folder in Latin-1 and then Tarkel_Timer_ReadFmap(0) when the library exports it.
// True when all of that succeeded. Never throws. A library without Tarkel_Start is closed again
// and nothing is bound; a failure raised by the library's start or first read gives false and
// leaves the library bound, so UnloadSimInterface still closes it. Call it while unbound.
bool LoadSimInterface(const std::string& folder);

// Calls Tarkel_Close(0) when bound, frees the library and empties every slot. Never throws; does
// nothing while unbound. When Tarkel_Close raises, the library stays loaded (its code may still
// be in use) but the slots are emptied all the same, so nothing calls it again.
void UnloadSimInterface();

}  // namespace suitelink
