// Effect lights: a point of light in an effect scene that, once a frame in the plain pass, adds its
// flickering record at its world position to the scene's light list.
#pragma once

#include <cstdint>

#include "foundation/Effects/FXObject.h"

class FXScene;

// The full light record an effect file holds; the scene's list keeps the fields its shaders read.
struct FXLightData {
    float colour[4] = {1, 1, 1, 1};
    float direction[3] = {1, 0, 0};
    float position[3] = {0, 0, 100};
    float contrast = 3.53f;
    float brightness = 0.4f;
    float lineMode = 0.0f;
    float lineLength = 100.0f;
    float size = 100.0f;
    float flickerSize = 0.0f;
    float flickerSpeed = 5.0f;
    float currentSize = 0.0f;
    float falloff = 2.2f;
};

class FXLightInst : public FXInstance {
public:
    static void create(FXRef<FXSeriable>* out);
    const char* className() const override { return "class FXLightInst"; }
    const FXPropertyTable& getProperties() override;
    void writeProperties(TiXmlElement* element) override;
    void readProperties(TiXmlElement* element) override;
    void getWorldPosition(FXVec3* out) override;
    void renderPass(void* camera, void* argument) override;
    void setPosition(const FXVec3& value) override;
    FXVec3 getPosition() override { return {light.position[0], light.position[1], light.position[2]}; }

    // Identifies the object so lights flicker out of step.
    int32_t seed() const { return static_cast<int32_t>(reinterpret_cast<uintptr_t>(this)); }
    // The flickered size for an effects-clock time.
    float flicker(float clock) const;

    FXLightData light;
};

// The next record of the scene's light list (grown by a default record when full).
int32_t addSceneLight(FXScene* scene);
void fxRegisterLightClasses();
