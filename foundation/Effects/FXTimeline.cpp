/*
 * Reads effect timelines from XML and plays them on effect or light instances in the current
 * effect scene. The sprite layer reaches this code through hooks that pass lists and players as
 * untyped pointers. Loading yields a list of timelines, createPlayers binds one player to each,
 * starting puts the instances of one animation into the scene, and each update advances the time
 * and applies the evaluated key. Players point into the list, so it must outlive their use and
 * must not grow or be reordered once they exist.
 */
#include "foundation/Effects/FXTimeline.h"

#include <tinyxml.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <typeinfo>

#include "foundation/Effects/FXParticle.h"
#include "foundation/Effects/FXScene.h"
#include "foundation/Presentation/Presentation.h"

// Holds a reference, so the scene lives at least until another one, or null, is set.
static FXRef<FXScene> effectScene;

FXScene* currentEffectScene() { return effectScene.get(); }
void setCurrentEffectScene(FXScene* scene) { effectScene.set(scene); }

// Leaves the value alone when the attribute is missing or not a number; readKey relies on this to
// carry values over from the previous key.
static void attributeFloat(TiXmlElement* element, const char* name, float* value)
{
    double number = 0.0;
    if (element->QueryDoubleAttribute(name, &number) == TIXML_SUCCESS)
        *value = static_cast<float>(number);
}

// Starts from a copy of the previous key and overwrites what the element names. If one key has PX
// 10 and the next holds only Time 2, the second is also at x = 10. No attribute feeds direction,
// so it just carries over.
bool FXTimeline::readKey(TiXmlElement* element, FXTimelineKey* out, const FXTimelineKey& previous)
{
    if (!element || std::strcmp(element->Value(), "Key") != 0) {
        *out = FXTimelineKey();
        return false;
    }
    *out = previous;
    static const char* const colourNames[4] = {"R", "G", "B", "A"};
    for (int i = 0; i < 4; ++i)
        attributeFloat(element, colourNames[i], &out->colour[i]);
    attributeFloat(element, "PX", &out->position.x);
    attributeFloat(element, "PY", &out->position.y);
    attributeFloat(element, "PZ", &out->position.z);
    attributeFloat(element, "RX", &out->rotation.x);
    attributeFloat(element, "RY", &out->rotation.y);
    attributeFloat(element, "RZ", &out->rotation.z);
    attributeFloat(element, "SX", &out->scale.x);
    attributeFloat(element, "SY", &out->scale.y);
    attributeFloat(element, "SZ", &out->scale.z);
    attributeFloat(element, "Time", &out->time);
    attributeFloat(element, "Contrast", &out->contrast);
    attributeFloat(element, "Brightness", &out->brightness);
    attributeFloat(element, "LineLength", &out->lineLength);
    attributeFloat(element, "LineMode", &out->lineMode);
    attributeFloat(element, "Size", &out->size);
    int show = 0;
    if (element->QueryIntAttribute("Show", &show) == TIXML_SUCCESS)
        out->show = show != 0;
    return true;
}

// Fills one timeline from its child elements, ignoring unknown tags. Carry-over starts from the
// default key, so nothing leaks in from the timeline before.
bool FXTimeline::load(FXTimeline* timeline, TiXmlElement* element)
{
    timeline->keys.clear();
    timeline->name[0] = '\0';
    timeline->animationId = -1;
    FXTimelineKey previous;
    for (TiXmlElement* c = element ? element->FirstChildElement() : nullptr; c; c = c->NextSiblingElement()) {
        const char* tag = c->Value();
        if (std::strcmp(tag, "FXName") == 0) {
            if (const char* param = c->Attribute("Param"))
                fxCopyText(timeline->name, sizeof timeline->name, param);
        } else if (std::strcmp(tag, "FXLight") == 0) {
            fxCopyText(timeline->name, sizeof timeline->name, "FXLight");
            // The presence of this light, and not the name, makes bind clone a light where it
            // would otherwise load an effect.
            timeline->light.set(new FXLightInst());
        } else if (std::strcmp(tag, "AnimationId") == 0) {
            // Read as a floating number and cut to a whole one, so both "3" and "3.000000" give
            // animation 3.
            double id = 0.0;
            if (c->QueryDoubleAttribute("Param", &id) == TIXML_SUCCESS)
                timeline->animationId = static_cast<int32_t>(id);
        } else if (std::strcmp(tag, "Key") == 0) {
            FXTimelineKey key;
            readKey(c, &key, previous);
            timeline->keys.push_back(key);
            // Carry-over follows the order in the file, as sorting comes later. With keys written
            // at times 0, 2 and 1, the third inherits from the one at 2.
            previous = key;
        }
    }
    // evaluate needs ascending times. The stable sort keeps keys of equal time in file order.
    std::stable_sort(timeline->keys.begin(), timeline->keys.end(),
                     [](const FXTimelineKey& a, const FXTimelineKey& b) { return a.time < b.time; });
    return true;
}

// Appends to the list and walks the siblings of first, skipping elements that are not a Timeline.
bool FXTimeline::readTimelines(std::vector<FXTimeline>* list, TiXmlElement* first)
{
    for (TiXmlElement* e = first; e; e = e->NextSiblingElement()) {
        if (std::strcmp(e->Value(), "Timeline") != 0)
            continue;
        list->emplace_back();
        load(&list->back(), e);
    }
    return true;
}

static FXVec3 lerp(const FXVec3& a, const FXVec3& b, float f) { return a + (b - a) * f; }
static float lerp(float a, float b, float f) { return a + f * (b - a); }

// Holds the first key before its time and the last key from its time on, with no looping; in
// between it blends two neighbours. With keys at 0, 1 and 3 and t = 2, the loop stops at i = 1 and
// f = (2 - 1) / (3 - 1) = 0.5.
FXTimelineKey FXTimeline::evaluate(float t) const
{
    if (keys.empty())
        return FXTimelineKey();
    size_t i = 0;
    bool any = false;
    // Taking the last key at or before t, even among equal times, means the next key is strictly
    // later than t, so the division below never has a zero divisor.
    for (size_t k = 0; k < keys.size() && keys[k].time <= t; ++k) {
        i = k;
        any = true;
    }
    if (!any || i + 1 == keys.size())
        return keys[any ? i : 0];
    const FXTimelineKey& a = keys[i];
    const FXTimelineKey& b = keys[i + 1];
    const float f = (t - a.time) / (b.time - a.time);
    FXTimelineKey r = a;  // line mode and show step
    for (int c = 0; c < 4; ++c)
        r.colour[c] = lerp(a.colour[c], b.colour[c], f);
    r.position = lerp(a.position, b.position, f);
    r.rotation = lerp(a.rotation, b.rotation, f);
    r.scale = lerp(a.scale, b.scale, f);
    r.direction = lerp(a.direction, b.direction, f);
    r.time = lerp(a.time, b.time, f);
    r.contrast = lerp(a.contrast, b.contrast, f);
    r.brightness = lerp(a.brightness, b.brightness, f);
    r.lineLength = lerp(a.lineLength, b.lineLength, f);
    r.size = lerp(a.size, b.size, f);
    return r;
}

// Gives the player its own instance, cloned from the timeline's light or made from the cached
// effect of that name. If the effect can't be loaded, instance stays empty and start and apply
// leave the scene alone.
void FXTimelinePlayer::bind(FXTimeline* bound)
{
    timeline = bound;
    if (!bound)
        return;
    if (bound->light) {
        bound->light->clone(&instance);
    } else {
        FXEffect::loadCached(&effect, bound->name);
        if (effect)
            effect->createInstance(&instance);
    }
    // Clears the two lowest flag bits. FXEffect::writeXml saves only children with the lowest bit
    // set, so the instance is not written out with the scene unless that bit is set again.
    if (instance)
        instance->flags &= static_cast<uint8_t>(~3u);
}

// Rewinds even when there is no scene or instance to show.
void FXTimelinePlayer::start()
{
    time = 0.0f;
    FXScene* scene = currentEffectScene();
    if (!scene || !instance)
        return;
    instance->setActive(true);
    // A restarted instance may still be in the scene; the check keeps it from being added twice.
    if (!scene->containsLayer(instance.get()))
        scene->addChild(instance.get());
}

// Without a timeline the default key applies, whose show is false, so the target is hidden.
void FXTimelinePlayer::apply()
{
    if (!instance)
        return;
    const FXTimelineKey key = timeline ? timeline->evaluate(time) : FXTimelineKey();
    FXEffect* target = instance.get();
    // typeid compares the exact class, so a class derived from FXParticleInst would take the
    // visibility branch.
    if (typeid(*target) == typeid(FXParticleInst))
        target->setActive(key.show);
    else
        target->setVisible(key.show);
    // Offset and key are summed before y changes sign: offset 100 and key 20 give -120. Key
    // positions are not multiplied by scaleFactor.
    target->setWorldPosition(FXVec3(positionOffset.x + key.position.x, -(positionOffset.y + key.position.y),
                                    positionOffset.z + key.position.z));
    target->setRotation(rotationOffset + key.rotation);
    target->setScale(FXVec3(scaleFactor.x * key.scale.x, scaleFactor.y * key.scale.y, scaleFactor.z * key.scale.z));
    if (typeid(*target) == typeid(FXLightInst)) {
        FXLightData& light = static_cast<FXLightInst*>(target)->light;
        std::copy(key.colour, key.colour + 4, light.colour);
        light.direction[0] = key.direction.x;
        light.direction[1] = key.direction.y;
        light.direction[2] = key.direction.z;
        light.contrast = key.contrast;
        light.brightness = key.brightness;
        light.lineMode = key.lineMode;
        light.lineLength = key.lineLength;
        light.size = key.size;
    }
    // Comes last so that the update works with the values set above.
    target->update();
}

// The caller owns the list and frees it through freeTimeline. The Timeline elements are expected
// at the top level of the text; valid XML without one gives an empty list, not null.
std::vector<FXTimeline>* parseFXTimelines(const char* text, uint32_t length)
{
    if (!text)
        return nullptr;
    // The text may lack a terminator within length, while the parser needs one, so it gets a
    // bounded copy that ends at the first zero byte, if there is one.
    const std::string copy(text, strnlen(text, length));
    TiXmlDocument document;
    document.Parse(copy.c_str());
    if (document.Error())
        return nullptr;
    auto* list = new std::vector<FXTimeline>();
    FXTimeline::readTimelines(list, document.FirstChildElement());
    // Timelines without an AnimationId keep -1 and so come before those numbered from 0.
    std::stable_sort(list->begin(), list->end(),
                     [](const FXTimeline& a, const FXTimeline& b) { return a.animationId < b.animationId; });
    return list;
}

// ---- the sprite layer's hooks -----------------------------------------------------------------

namespace {

using Players = std::vector<FXTimelinePlayer>;

void* loadTimeline(const char* text, uint32_t length, const char* /*path*/) { return parseFXTimelines(text, length); }
void freeTimeline(void* timelines) { delete static_cast<std::vector<FXTimeline>*>(timelines); }

void* createPlayers(void* timelines)
{
    auto* list = static_cast<std::vector<FXTimeline>*>(timelines);
    if (!list)
        return nullptr;
    auto* players = new Players(list->size());
    // Each player stores the address of its list entry, which is why the list must stay as it is
    // from here on.
    for (size_t i = 0; i < list->size(); ++i)
        (*players)[i].bind(&(*list)[i]);
    return players;
}

void destroyPlayers(void* players) { delete static_cast<Players*>(players); }

// Starts the players of the given animation and deactivates the instances of the others, so a
// change of animation also switches off the old effects.
void startPlayers(void* players, int32_t animation)
{
    if (!players)
        return;
    for (FXTimelinePlayer& p : *static_cast<Players*>(players)) {
        if (p.timeline && p.timeline->animationId == animation)
            p.start();
        else if (p.instance)
            p.instance->setActive(false);
    }
}

void updatePlayers(void* players, int32_t animation, float frameTime, float x, float y, float z, float scaleX,
                   float scaleY)
{
    if (!players)
        return;
    for (FXTimelinePlayer& p : *static_cast<Players*>(players)) {
        if (!p.timeline || p.timeline->animationId != animation)
            continue;
        // Time only adds up here; start is what sets it back to zero.
        p.time += frameTime;
        p.positionOffset = FXVec3(x, y, z);
        p.scaleFactor = FXVec3(scaleX, scaleY, 1.0f);
        p.apply();
    }
}

// Rewinds the matching players and, unlike startPlayers, leaves the others as they are.
void restartPlayers(void* players, int32_t animation)
{
    if (!players)
        return;
    for (FXTimelinePlayer& p : *static_cast<Players*>(players))
        if (p.timeline && p.timeline->animationId == animation)
            p.start();
}

}  // namespace

void installFXTimelineServices()
{
    SpriteTimelineServices& s = spriteTimelineServices();
    s.loadTimeline = &loadTimeline;
    s.freeTimeline = &freeTimeline;
    s.createPlayers = &createPlayers;
    s.destroyPlayers = &destroyPlayers;
    s.startPlayers = &startPlayers;
    s.updatePlayers = &updatePlayers;
    s.restartPlayers = &restartPlayers;
}

// Any program that links the effects serves the sprite layer's timelines.
static const bool timelineServicesInstalled = (installFXTimelineServices(), true);
