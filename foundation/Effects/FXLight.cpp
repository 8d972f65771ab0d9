/*
 * Implements a light that feeds the scene's list of light records. Its settings are read from and
 * written to XML, and in the plain pass renderPass works out the flickering size, claims a record
 * through addSceneLight and copies the settings into it with a world position. The scene's
 * lightCount says how many records are in use, while the vector may hold more from earlier use.
 * The class is registered during static initialisation, after the classes it builds on.
 */
#include "foundation/Effects/FXLight.h"

#include <tinyxml.h>

#include <algorithm>
#include <cmath>

#include "foundation/Effects/FXLogic.h"
#include "foundation/Effects/FXScene.h"
#include "foundation/Effects/FXShader.h"

void FXLightInst::create(FXRef<FXSeriable>* out) { out->set(new FXLightInst()); }

const FXPropertyTable& FXLightInst::getProperties() { return fxPropertyTable("class FXLightInst"); }

void FXLightInst::writeProperties(TiXmlElement* element)
{
    writeFloatElement(element, "Brightness", light.brightness);
    writeVector4Element(element, "Color", light.colour);
    writeFloatElement(element, "Contrast", light.contrast);
    writeVector3Element(element, "Direction", light.direction);
    writeFloatElement(element, "LineLength", light.lineLength);
    writeFloatElement(element, "LineMode", light.lineMode);
    writeVector3Element(element, "Position", light.position);
    writeFloatElement(element, "Size", light.size);
    writeFloatElement(element, "FlickerSize", light.flickerSize);
    writeFloatElement(element, "FlickerSpeed", light.flickerSpeed);
    writeFloatElement(element, "Falloff", light.falloff);
    if (logic)
        writeLogicElement(element, logic.get());
}

void FXLightInst::readProperties(TiXmlElement* element)
{
    if (!element)
        return;
    // Each child is offered to every reader in turn, so the elements need not come in the order
    // writeProperties uses.
    for (TiXmlElement* c = element->FirstChildElement(); c; c = c->NextSiblingElement()) {
        readFloatElement(c, "Brightness", &light.brightness);
        readVector4Element(c, "Color", light.colour);
        readFloatElement(c, "Contrast", &light.contrast);
        readVector3Element(c, "Direction", light.direction);
        readFloatElement(c, "LineLength", &light.lineLength);
        readFloatElement(c, "LineMode", &light.lineMode);
        readVector3Element(c, "Position", light.position);
        readFloatElement(c, "Size", &light.size);
        readFloatElement(c, "FlickerSize", &light.flickerSize);
        readFloatElement(c, "FlickerSpeed", &light.flickerSpeed);
        readFloatElement(c, "Falloff", &light.falloff);
        readLogicElement(c, &logic);
    }
}

// Adds positions up the parent chain, with no rotation or scale applied here: a parent at (1, 0,
// 0) and a light at (0, 2, 0) give (1, 2, 0).
void FXLightInst::getWorldPosition(FXVec3* out)
{
    *out = getPosition();
    if (parent) {
        FXVec3 base;
        parent->getWorldPosition(&base);
        *out = *out + base;
    }
}

// Writes the array that writeProperties saves, so a move made at run time ends up in the saved
// file.
void FXLightInst::setPosition(const FXVec3& value)
{
    light.position[0] = value.x;
    light.position[1] = value.y;
    light.position[2] = value.z;
}

// Depends only on the seed, the clock and the settings, so the same clock gives the same size. The
// seed's noise shifts the phase, so lights with different seeds need not flicker in step. With u =
// 3.25, the noise values at s + 3 and s + 4 are blended at f = 0.25. A flickerSpeed of 0 holds the
// size still.
float FXLightInst::flicker(float clock) const
{
    const int32_t s = seed();
    const float u = ((noise1(s) + 1.0f) * 0.5f + clock) * light.flickerSpeed;
    const int32_t k = static_cast<int32_t>(u);
    // Added as unsigned because a large seed plus k could overflow a signed int, which is
    // undefined; unsigned addition wraps.
    const float a = noise1(static_cast<int32_t>(static_cast<uint32_t>(s) + static_cast<uint32_t>(k)));
    const float b = noise1(static_cast<int32_t>(static_cast<uint32_t>(s) + static_cast<uint32_t>(k) + 1u));
    const float f = u - std::floor(u);
    return std::max(cosineInterpolate(f, a, b) * light.flickerSize + light.size, 0.0f);
}

// Claims the next record and returns its index. Defaults are filled in only for a new record; a
// reused one keeps its old values, so the caller must overwrite every field.
int32_t addSceneLight(FXScene* scene)
{
    if (scene->lightCount < 0)
        scene->lightCount = 0;
    if (static_cast<size_t>(scene->lightCount) >= scene->lights.size()) {
        FXLightData defaults;
        FXLightRecord record;
        std::copy(defaults.colour, defaults.colour + 3, record.colour);
        record.falloff = defaults.falloff;
        record.contrast = defaults.contrast;
        record.brightness = defaults.brightness;
        record.lineMode = defaults.lineMode;
        record.lineLength = defaults.lineLength;
        record.position = FXVec3(defaults.position[0], defaults.position[1], defaults.position[2]);
        record.direction = FXVec3(defaults.direction[0], defaults.direction[1], defaults.direction[2]);
        record.currentSize = defaults.currentSize;
        // Closes a gap when the count is ahead of the vector: with a count of 3 and one record,
        // this grows it to 3, the push makes 4, and index 3 is returned.
        scene->lights.resize(static_cast<size_t>(scene->lightCount));
        scene->lights.push_back(record);
    }
    return scene->lightCount++;
}

void FXLightInst::renderPass(void* /*camera*/, void* argument)
{
    auto* scene = static_cast<FXScene*>(argument);
    if (!scene || scene->passKind != FXScene::PassPlain || !active || !isVisible())
        return;
    if (shader)
        FXShader::updateCameraParameters(shader->shaderInstance, shader.get());
    // Has to precede the copying below, which takes currentSize from the light.
    light.currentSize = flicker(fxClock);
    const int32_t index = addSceneLight(scene);
    // Taken after addSceneLight, whose push_back can move the vector's storage; adding another
    // light would leave this reference dangling.
    FXLightRecord& out = scene->lights[static_cast<size_t>(index)];
    std::copy(light.colour, light.colour + 3, out.colour);
    out.falloff = light.falloff;
    out.contrast = light.contrast;
    out.brightness = light.brightness;
    out.lineMode = light.lineMode;
    out.lineLength = light.lineLength;
    out.direction = FXVec3(light.direction[0], light.direction[1], light.direction[2]);
    out.currentSize = light.currentSize;
    FXVec3 world;
    getWorldPosition(&world);
    // The logic's offset is added only to the record, so getWorldPosition and the saved position
    // stay free of it.
    out.position = world + logicOffset;
}

void fxRegisterLightClasses()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    // Called explicitly because the order of static initialisers in different source files is not
    // fixed, and the FXInstance table must be filled before it is copied below.
    fxRegisterEffectClasses();
    FXClassRegistry::registerClass("class FXLightInst", &FXLightInst::create);
    fxPropertyTable("class FXLightInst") = FXPropertyTable(fxPropertyTable("class FXInstance"));
}

static const bool lightsRegistered = (fxRegisterLightClasses(), true);
