/*
 * Gives an airport drawing record its seven lists, each held by a unique_ptr, and takes them away
 * again. Calling createRecord on a record that already has lists frees the old ones, while
 * clearRecord leaves every list field null.
 */
#include "TypesNavData.h"

namespace suitelink {

void TIOS_DrawAirport::createRecord() {
  ApronList = std::make_unique<std::vector<TApron>>();
  TWYpointList = std::make_unique<std::vector<TTaxiPt>>();
  TWYpathList = std::make_unique<std::vector<TTaxiPath>>();
  TWYnameList = std::make_unique<std::vector<TTaxiName>>();
  BGLGateListe = std::make_unique<std::vector<Tgate>>();
  BGLGateListeIOS = std::make_unique<std::vector<TgateIOS>>();
  BGLrwyListeIOS = std::make_unique<std::vector<TRWYIOS>>();
}

void TIOS_DrawAirport::clearRecord() {
  // Freeing a list frees its elements and their texts with it.
  ApronList.reset();
  TWYpointList.reset();
  TWYpathList.reset();
  TWYnameList.reset();
  BGLGateListe.reset();
  BGLGateListeIOS.reset();
  BGLrwyListeIOS.reset();
}

}  // namespace suitelink
