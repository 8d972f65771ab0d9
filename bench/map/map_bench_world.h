// The map state's side of the map benchmark, kept apart from the drawing side's headers.
#pragma once

#include <cstdint>
#include <string>

namespace mapbench {
// The map state on the area, the hero and four characters registered, preloaded and settled.
void start(int32_t map);
// One frame; the hero walks the road right and back.
void frame(float dt);
// Where the hero ended, for the benchmark's label (stdout carries the results alone).
std::string stop();
}  // namespace mapbench
