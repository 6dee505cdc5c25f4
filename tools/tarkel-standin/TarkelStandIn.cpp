// A stand-in for the simulator-interface library Tarkel_FS.so, for the tests and the demo: it
// exports the fourteen entry points with the module's calling forms and simulates a simulator
// that is ready as soon as the library is started.
//
// What it answers:
//   Tarkel_READinteger(97)  1 from Tarkel_Start to Tarkel_Close, else 0 (the ready flag);
//   Tarkel_READinteger(0)   how many times Tarkel_Timer_ReadFmap ran since Tarkel_Start;
//   Tarkel_READstr(0)       the folder text that Tarkel_Start received;
//   everything else         0, false or an empty text; writes are ignored.
//
// Compile definitions build the faulty variants that the tests bind:
//   TARKEL_NO_START, TARKEL_NO_CHECKVERSION, TARKEL_NO_READFMAP  leave that entry point out;
//   TARKEL_START_FAILS, TARKEL_CLOSE_FAILS  make that entry point raise an exception.
#include <stdexcept>
#include <string>
#include <type_traits>

#include "link/SimInterface.h"

namespace {

bool started = false;
int32_t reads = 0;
std::string startFolder;

}  // namespace

extern "C" {

#ifndef TARKEL_NO_START
void Tarkel_Start(const char* folder) {
#ifdef TARKEL_START_FAILS
  (void)folder;
  throw std::runtime_error("The simulator interface cannot start");
#else
  startFolder = folder;
  reads = 0;
  started = true;
#endif
}
static_assert(std::is_same_v<decltype(&Tarkel_Start), TTarkel_Start>);
#endif

void Tarkel_Close(int32_t) {
  started = false;
#ifdef TARKEL_CLOSE_FAILS
  throw std::runtime_error("The simulator interface cannot close");
#endif
}

#ifndef TARKEL_NO_READFMAP
void Tarkel_Timer_ReadFmap(int32_t) {
  if (started) ++reads;
}
static_assert(std::is_same_v<decltype(&Tarkel_Timer_ReadFmap), TTarkel_Timer_ReadFmap>);
#endif

int32_t Tarkel_READinteger(int32_t index) {
  if (index == suitelink::kSimReadyIndex) return started ? 1 : 0;
  if (index == 0) return reads;
  return 0;
}

double Tarkel_READfloat(int32_t) { return 0.0; }
bool Tarkel_READbool(int32_t) { return false; }
const char* Tarkel_READstr(int32_t index) { return index == 0 ? startFolder.c_str() : ""; }
void Tarkel_WRITEinteger(int32_t, int32_t) {}
void Tarkel_WRITEfloat(int32_t, double) {}
void Tarkel_WRITEbool(int32_t, bool) {}
void Tarkel_WRITEstr(int32_t, const char*) {}
double Tarkel_FlapsDef(int32_t) { return 0.0; }
double Tarkel_SlatsDef(int32_t) { return 0.0; }

#ifndef TARKEL_NO_CHECKVERSION
int32_t Tarkel_CheckVersion() { return 1; }
static_assert(std::is_same_v<decltype(&Tarkel_CheckVersion), TTarkel_CheckVersion>);
#endif

}  // extern "C"

static_assert(std::is_same_v<decltype(&Tarkel_Close), TTarkel_Close>);
static_assert(std::is_same_v<decltype(&Tarkel_READinteger), TTarkel_READinteger>);
static_assert(std::is_same_v<decltype(&Tarkel_READfloat), TTarkel_READfloat>);
static_assert(std::is_same_v<decltype(&Tarkel_READbool), TTarkel_READbool>);
static_assert(std::is_same_v<decltype(&Tarkel_READstr), TTarkel_READstr>);
static_assert(std::is_same_v<decltype(&Tarkel_WRITEinteger), TTarkel_WRITEinteger>);
static_assert(std::is_same_v<decltype(&Tarkel_WRITEfloat), TTarkel_WRITEfloat>);
static_assert(std::is_same_v<decltype(&Tarkel_WRITEbool), TTarkel_WRITEbool>);
static_assert(std::is_same_v<decltype(&Tarkel_WRITEstr), TTarkel_WRITEstr>);
static_assert(std::is_same_v<decltype(&Tarkel_FlapsDef), TTarkel_FlapsDef>);
static_assert(std::is_same_v<decltype(&Tarkel_SlatsDef), TTarkel_SlatsDef>);
