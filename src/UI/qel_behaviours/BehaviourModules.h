// Joins the clickable overlay manager to the start-up loader (which creates it), the frame's game
// services (its per-frame update) and the shutdown (which destroys it).
#pragma once

void installBehaviourModules();
