// The hooks through which the application's frame draws the current effect scene and its
// shutdown releases the effects.
#pragma once

// Fills the application hooks this library serves.
void installEffectHooks();
