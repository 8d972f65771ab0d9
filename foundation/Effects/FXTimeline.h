// Effect timelines of sprite animations (".fxanim"): keyed position, rotation, scale, colour and
// visibility of an effect or a light, and the per-sprite players that put the effect into the
// current effect scene and place it every frame.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/Effects/FXLight.h"
#include "foundation/Effects/FXObject.h"

class TiXmlElement;
class FXScene;

struct FXTimelineKey {
    float colour[4] = {1, 1, 1, 1};
    FXVec3 position;
    FXVec3 rotation;
    FXVec3 scale{1, 1, 1};
    FXVec3 direction{1, 0, 0};
    float time = 0.0f;
    float contrast = 3.53f;
    float brightness = 0.4f;
    float lineLength = 1.0f;
    float lineMode = 0.0f;
    float size = 4000.0f;
    bool show = false;
};

class FXTimeline {
public:
    static bool readTimelines(std::vector<FXTimeline>* list, TiXmlElement* first);
    static bool load(FXTimeline* timeline, TiXmlElement* element);
    // False (out at the defaults) unless the element is a "Key"; missing attributes repeat previous.
    static bool readKey(TiXmlElement* element, FXTimelineKey* out, const FXTimelineKey& previous);
    FXTimelineKey evaluate(float t) const;

    char name[260] = {};
    int32_t animationId = -1;
    std::vector<FXTimelineKey> keys;
    FXRef<FXLightInst> light;
};

class FXTimelinePlayer {
public:
    void bind(FXTimeline* bound);
    void start();
    void apply();

    FXVec3 positionOffset;
    FXVec3 rotationOffset;
    FXVec3 scaleFactor;
    FXTimeline* timeline = nullptr;
    FXRef<FXEffect> effect;
    FXRef<FXEffect> instance;
    float time = 0.0f;
};

// The application's current effect scene, the one timelines play into (none: they stay out).
FXScene* currentEffectScene();
void setCurrentEffectScene(FXScene* scene);

// Parses a whole ".fxanim" text into timelines ordered by animation (stably); null when the text
// is not XML.
std::vector<FXTimeline>* parseFXTimelines(const char* text, uint32_t length);
// Fills the sprite layer's timeline hooks with this system's timelines and players.
void installFXTimelineServices();
