// The start-up's presentation wiring: the game camera's hooks, the background effect's shake, the
// rumble gate and the shader step.
#pragma once

// Builds "Passthrough", "SpriteShader", "FullscreenShader" and "FullscreenShaderDistort" and makes
// the first the default; false when the database is busy or a program is missing.
bool buildSharedShaders();
void installBootPresentation();

class Engine;
// The two screen-size render targets and the full-screen meshes that show them, made once under the
// application database's lock; false when the database is busy or a target cannot be made.
bool createFullscreenTargets(Engine* application);
