/*
 * Registers one static hooks object through which saves reach the map.
 */
#include "ProgramSaves.h"

namespace {

MapSaveHooks s_hooks;

} // namespace

void installProgramSaves() { setSaveHooks(&s_hooks); }
