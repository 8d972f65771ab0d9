// The background effect's drawn cover: one quad over the 1920 x 1080 frame in its own database
// "BgEffectDatabase", with its own scene and orthographic camera, drawn after the scene passes.
#pragma once

#include "foundation/BgEffect.h"

// Builds the cover (null when its database, scene, texture or quad cannot be made); it is what the
// background effect's cover factory returns.
BgEffectCover* createBgEffectQuad();
