#include "link/TypesNavData.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using namespace suitelink;

using TListSizes = std::vector<std::optional<size_t>>;

// The size of each of the seven lists, in field order; nothing where the field holds no list.
TListSizes listSizes(const TIOS_DrawAirport& airport) {
  const auto size = [](const auto& list) -> std::optional<size_t> {
    if (list == nullptr) return std::nullopt;
    return list->size();
  };
  return {size(airport.ApronList),    size(airport.TWYpointList),    size(airport.TWYpathList),
          size(airport.TWYnameList),  size(airport.BGLGateListe),    size(airport.BGLGateListeIOS),
          size(airport.BGLrwyListeIOS)};
}

const TListSizes kNoLists(7, std::nullopt);
const TListSizes kEmptyLists(7, 0);

void fill(TIOS_DrawAirport& airport) {
  airport.ApronList->push_back({true, 2, 48.5L, 2.25L});
  airport.TWYpointList->push_back({1, 0, 48.5L, 2.25L});
  airport.TWYpathList->push_back({0, 1, 23.0f, 1, 0, 3, 2, {'0', '9', 'L'}});
  // Longer than any in-place text, so that a name not released would show as a leak.
  airport.TWYnameList->push_back({std::string(200, 'A')});
  Tgate gate{};
  gate.HDG = 271.5L;
  airport.BGLGateListe->push_back(gate);
  TgateIOS gateIOS{};
  gateIOS.GateNumber = 42;
  gateIOS.lat = 48.75L;
  airport.BGLGateListeIOS->push_back(gateIOS);
  airport.BGLrwyListeIOS->push_back(TRWYIOS{});
}

TEST(TypesNavDataTest, CreateGivesSevenEmptyListsAndLeavesThePositionAlone) {
  TIOS_DrawAirport airport;
  airport.ARPT_lat = 49.0097L;
  airport.ARPT_lon = 2.5479L;
  EXPECT_EQ(listSizes(airport), kNoLists);

  airport.createRecord();
  EXPECT_EQ(listSizes(airport), kEmptyLists);
  EXPECT_EQ(airport.ARPT_lat, 49.0097L);
  EXPECT_EQ(airport.ARPT_lon, 2.5479L);
}

TEST(TypesNavDataTest, ClearFreesEveryListWithItsElementsAndCreateStartsAfresh) {
  TIOS_DrawAirport airport;
  airport.ARPT_lat = -33.9461L;
  airport.createRecord();
  fill(airport);
  // Packed fields are read by value: a reference to one may be misaligned.
  const long double heading = airport.BGLGateListe->front().HDG;
  const long double gateLat = airport.BGLGateListeIOS->front().lat;
  EXPECT_EQ(heading, 271.5L);
  EXPECT_EQ(gateLat, 48.75L);

  airport.clearRecord();
  EXPECT_EQ(listSizes(airport), kNoLists);
  EXPECT_EQ(airport.ARPT_lat, -33.9461L);

  airport.createRecord();
  EXPECT_EQ(listSizes(airport), kEmptyLists);
}

}  // namespace
