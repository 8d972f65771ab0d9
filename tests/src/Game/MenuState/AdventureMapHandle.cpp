#include "AdventureMapHandle.h"

#include "src/Game/MapState/MapState.h"

AdventureMapHandle::AdventureMapHandle() : map(new MapState) {}
AdventureMapHandle::~AdventureMapHandle() { delete map; }
void AdventureMapHandle::setBattleReturn(bool on) { map->setBattleReturn(on); }
bool AdventureMapHandle::battleReturn() const { return map->isBattleReturn(); }
