#pragma once
// Navigation-data types shared by the suite's programs. The module carries the airport drawing
// record; nothing in the module creates or reads one. Plain values, used by one thread at a time.
#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace suitelink {

// The suite's records hold extended-precision (64-bit mantissa) floats.
static_assert(std::numeric_limits<long double>::digits == 64);

struct TApron {
  bool isEnd = false;
  uint8_t surface = 0;
  long double lat = 0;
  long double lon = 0;
};

struct TTaxiPt {
  uint8_t PtType = 0;
  uint8_t direction = 0;
  long double lat = 0;
  long double lon = 0;
};

struct TTaxiPath {
  uint16_t istart = 0;
  uint16_t iend = 0;
  float width = 0;
  uint8_t pathtype = 0;
  uint8_t iname = 0;
  uint8_t markings = 0;
  uint8_t surface = 0;
  std::array<char, 8> RWY{};
};

struct TTaxiName {
  std::string name;
};

// The two gate records are packed without alignment gaps: read their floating-point fields
// by value, never through a reference or pointer, which could be misaligned.
#pragma pack(push, 1)
struct Tgate {
  std::array<char, 5> arptICAO{};
  std::array<char, 65> Name{};
  long double HDG = 0;
  long double lat = 0;
  long double lon = 0;
};

struct TgateIOS {
  std::array<char, 5> arptICAO{};
  std::array<char, 65> Name{};
  std::array<char, 65> AFCADName{};
  int32_t GateNumber = 0;
  int32_t GateType = 0;
  long double HDG = 0;
  long double lat = 0;
  long double lon = 0;
};
#pragma pack(pop)
static_assert(sizeof(Tgate) == 5 + 65 + 3 * sizeof(long double));
static_assert(sizeof(TgateIOS) == 5 + 65 + 65 + 4 + 4 + 3 * sizeof(long double));

struct TRWYIOS {
  long double lat1 = 0, lon1 = 0;
  long double lat2 = 0, lon2 = 0;
  long double width = 0;
  float dTHR1 = 0, dTHR1width = 0;
  float dTHR2 = 0, dTHR2width = 0;
  float Blast1 = 0, Blast1width = 0;
  float Blast2 = 0, Blast2width = 0;
  float OverRun1 = 0, OverRun1width = 0;
  float OverRun2 = 0, OverRun2width = 0;
};

// What is needed to draw one airport: its reference position and seven lists. The record owns
// its lists from createRecord to clearRecord; between those, a list field holds no list. A
// record that goes out of scope with its lists frees them.
struct TIOS_DrawAirport {
  long double ARPT_lat = 0;
  long double ARPT_lon = 0;
  std::unique_ptr<std::vector<TApron>> ApronList;
  std::unique_ptr<std::vector<TTaxiPt>> TWYpointList;
  std::unique_ptr<std::vector<TTaxiPath>> TWYpathList;
  std::unique_ptr<std::vector<TTaxiName>> TWYnameList;
  std::unique_ptr<std::vector<Tgate>> BGLGateListe;
  std::unique_ptr<std::vector<TgateIOS>> BGLGateListeIOS;
  std::unique_ptr<std::vector<TRWYIOS>> BGLrwyListeIOS;

  // Gives every list field a new, empty list. The airport's position is not touched.
  void createRecord();
  // Empties every list (count and capacity 0, the taxiway names' texts released) and frees it,
  // leaving the list fields without lists. The airport's position is not touched.
  void clearRecord();
};

}  // namespace suitelink
