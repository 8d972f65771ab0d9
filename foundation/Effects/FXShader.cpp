/*
 * Turns a pair of shader programs into an engine shader group and instance, and feeds the instance
 * its named values and textures. A set-up file supplies the program paths and parameter defaults;
 * createInstance then finds or builds the group, makes the instance and calls bindParameters,
 * which matches the stored entries to what the group declares. During drawing, the update methods
 * write light, camera, clock and render target values through a small hash table of parameter
 * names. Textures and set-ups are shared between shaders through two process-wide lists, and
 * programs and set-up must be in place before the instance is made.
 */
#include "foundation/Effects/FXShader.h"

#include <tinyxml.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/core/PDatabase.h"
#include "engine/core/PMemory.h"
#include "engine/materials/PShaderGroup.h"
#include "engine/materials/PShaderInstance.h"
#include "engine/materials/PShaderPass.h"
#include "engine/materials/PTexture.h"
#include "engine/scene/PCameraNode.h"
#include "foundation/Effects/FXPipeline.h"
#include "foundation/Effects/FXScene.h"
#include "foundation/FileAccess.h"
#include "foundation/IEngine.h"
#include "foundation/Presentation/Presentation.h"
#include "foundation/Presentation/Scene.h"
#include "foundation/Presentation/TextureManager/TextureManager_v2.h"

// ---- textures ------------------------------------------------------------------------------------------

static std::vector<FXTexture*>& textureList()
{
    // Allocated once and not deleted, so a texture released during static destruction can still
    // take itself off the list. The list holds plain pointers and keeps no texture alive; the
    // references handed out by load do that.
    static auto* list = new std::vector<FXTexture*>();
    return *list;
}

size_t FXTexture::liveCount() { return textureList().size(); }

FXTexture::~FXTexture()
{
    if (texture)
        TextureManager_v2::destroy(texture);
    // The entry is found by name, not by address. This works because load looks a path up before
    // it lists a new texture under it.
    auto& list = textureList();
    for (auto it = list.begin(); it != list.end(); ++it)
        if (std::strcmp((*it)->name, name) == 0) {
            list.erase(it);
            break;
        }
}

FXTexture* FXTexture::find(const char* path)
{
    if (!path)
        return nullptr;
    for (FXTexture* texture : textureList())
        if (std::strcmp(texture->name, path) == 0)
            return texture;
    return nullptr;
}

// Leaves out holding the shared texture for the path, or empty when the path is null or the load
// fails. Paths are compared exactly as given, so two spellings of one file give two textures. A
// failed load is not remembered, and the next call tries again.
void FXTexture::load(FXRef<FXTexture>* out, const char* path)
{
    if (FXTexture* listed = find(path)) {
        // An out that already holds the listed texture is left as it is.
        if (out->get() != listed)
            out->set(listed);
        return;
    }
    ZEMA::PTexture* loaded = path ? TextureManager_v2::load(path) : nullptr;
    if (!loaded) {
        out->reset();
        return;
    }
    // A strip one texel high is a lookup table: repeating it would blend its ends.
    const uint32_t wrap = loaded->height() == 1 ? ZEMA::PTexture::WRAP_CLAMP : ZEMA::PTexture::WRAP_REPEAT;
    loaded->setWrapS(wrap);
    loaded->setWrapT(wrap);
    loaded->setWrapR(wrap);
    auto* texture = new FXTexture();
    fxCopyText(texture->name, sizeof texture->name, path);
    texture->texture = loaded;
    textureList().push_back(texture);
    out->set(texture);
}

// ---- edit set-ups ----------------------------------------------------------------------------------------

static std::vector<FXRef<FXEditSetup>>& setupCache()
{
    // Unlike the texture list, this one holds references, so a set-up stays loaded until
    // clearCache even when no shader uses it.
    static auto* cache = new std::vector<FXRef<FXEditSetup>>();
    return *cache;
}

void FXEditSetup::clearCache() { setupCache().clear(); }

// The path is normalised before the search, so different spellings that normalise alike share one
// set-up. The plain pointer returned is backed by the cache's reference; a caller that needs it
// beyond clearCache must take its own.
FXEditSetup* FXEditSetup::get(const char* path)
{
    char key[260];
    if (!path || !normalizeResourcePath(path, key, sizeof key))
        return nullptr;
    for (auto& setup : setupCache())
        if (std::strcmp(setup->path, key) == 0)
            return setup.get();
    // Held by a local reference so that a failed load drops the new object on return. Only a
    // set-up that loaded enters the cache, so a failed path is read again next time.
    FXRef<FXEditSetup> made(new FXEditSetup());
    if (!made->load(key))
        return nullptr;
    setupCache().push_back(made);
    return made.get();
}

bool FXEditSetup::load(const char* filePath)
{
    uint32_t length = 0;
    void* data = filePath ? IEngine::loadFile(filePath, &length, nullptr, 0, false) : nullptr;
    // Cleared before the data is checked, so a reload of a missing file leaves no programs or
    // parameter descriptions from the earlier one. The name and path are not cleared here.
    filter[0] = passType[0] = vertexShader[0] = pixelShader[0] = '\0';
    uiData.clear();
    if (!data)
        return false;
    const bool loaded = loadText(static_cast<const char*>(data), filePath);
    // The parser and the set-up keep their own copies of the text, so the buffer can go as soon as
    // loadText returns, whether it succeeded or not.
    ZEMA::alignedFree(data);
    return loaded;
}

// Returns false before changing any member when the text does not parse or has no element. It
// appends to uiData without clearing it; load does the clearing.
bool FXEditSetup::loadText(const char* text, const char* filePath)
{
    TiXmlDocument document;
    document.Parse(text);
    if (document.Error() || !document.FirstChildElement())
        return false;
    fxCopyText(path, sizeof path, filePath);
    static const char* const uiTypes[] = {"UINone", "UISlider", "UIColour", "UIHidden", "UIToggle"};
    // The settings are siblings at the top level of the document, not children of one root, so the
    // walk goes from element to element there. Unknown elements are passed over.
    for (TiXmlElement* e = document.FirstChildElement(); e; e = e->NextSiblingElement()) {
        if (readTextElement(e, "Name", name, sizeof name) || readTextElement(e, "PShader", pixelShader, sizeof pixelShader) ||
            readTextElement(e, "VShader", vertexShader, sizeof vertexShader) ||
            readTextElement(e, "Filter", filter, sizeof filter) || readTextElement(e, "PType", passType, sizeof passType))
            continue;
        if (std::strcmp(e->Value(), "UIData") != 0)
            continue;
        FXPropertyDesc desc;
        const char* text2 = nullptr;
        fxCopyText(desc.name, sizeof desc.name, (text2 = e->Attribute("VarName")) ? text2 : "");
        fxCopyText(desc.label, sizeof desc.label, (text2 = e->Attribute("Name")) ? text2 : "");
        // The type is the position of the word in uiTypes: "UIColour" gives 2. A missing or
        // unknown word keeps 0, the same as "UINone".
        desc.uiType = 0;
        if ((text2 = e->Attribute("UIType")))
            for (int32_t i = 0; i < 5; ++i)
                if (std::strcmp(text2, uiTypes[i]) == 0)
                    desc.uiType = i;
        desc.min = fxAttributeFloat(e, "Min");
        desc.max = fxAttributeFloat(e, "Max");
        desc.step = fxAttributeFloat(e, "StepSize");
        fxCopyText(desc.defaultPath, sizeof desc.defaultPath, (text2 = e->Attribute("DefaultPath")) ? text2 : "");
        desc.defaultX = fxAttributeFloat(e, "DefaultX");
        desc.defaultY = fxAttributeFloat(e, "DefaultY");
        desc.defaultZ = fxAttributeFloat(e, "DefaultZ");
        desc.defaultW = fxAttributeFloat(e, "DefaultW");
        if ((text2 = e->Attribute("Tip")))
            desc.description = text2;
        uiData.push_back(desc);
    }
    return true;
}

// Copies the defaults of the first description whose VarName equals the parameter's name. With no
// set-up or no match, all four values become 1 and the texture path is emptied, which makes
// bindParameters send the values instead of a texture.
void FXEditSetup::applyDefaults(FXEditSetup* setup, FXShaderParam* parameter)
{
    if (setup)
        for (const FXPropertyDesc& desc : setup->uiData)
            if (std::strcmp(desc.name, parameter->name) == 0) {
                parameter->value[0] = desc.defaultX;
                parameter->value[1] = desc.defaultY;
                parameter->value[2] = desc.defaultZ;
                parameter->value[3] = desc.defaultW;
                fxCopyText(parameter->texturePath, sizeof parameter->texturePath, desc.defaultPath);
                return;
            }
    for (float& v : parameter->value)
        v = 1.0f;
    parameter->texturePath[0] = '\0';
}

// ---- shaders -----------------------------------------------------------------------------------------------

FXShader::FXShader()
{
    // The programs go in first because createInstance needs both paths when the database has no
    // group called "basicShader" yet. Once it has one, the group is found by name and the paths
    // are not read.
    fxCopyText(pixelProgram, sizeof pixelProgram, "Data/passtarget.psh");
    fxCopyText(vertexProgram, sizeof vertexProgram, "Data/screenquad.vsh");
    createInstance("basicShader");
}

FXShader::~FXShader()
{
    resetShader();
    parameters.clear();
    editSetup.reset();
}

void FXShader::resetShader()
{
    name[0] = '\0';
    if (shaderInstance) {
        // The database is locked around the delete, as it is wherever this class creates or
        // deletes an instance.
        ZEMA::PDatabaseLock lock(presentationDatabase(), false);
        delete shaderInstance;
        shaderInstance = nullptr;
    }
    // Only the pointer is dropped. The group stays in the database, where other shaders may be
    // using it under the same name.
    shaderGroup = nullptr;
    pixelProgram[0] = vertexProgram[0] = '\0';
}

// A null path or one that can't be normalised empties the slot. With an empty slot, shaderGroupFor
// can still find an existing group but can't build a new one.
static void setProgram(char* slot, size_t size, const char* path)
{
    char normal[260];
    if (!path || !normalizeResourcePath(path, normal, sizeof normal)) {
        slot[0] = '\0';
        return;
    }
    fxCopyText(slot, size, normal);
}

void FXShader::setPixelProgram(const char* path) { setProgram(pixelProgram, sizeof pixelProgram, path); }
void FXShader::setVertexProgram(const char* path) { setProgram(vertexProgram, sizeof vertexProgram, path); }

// The group of that name in the database, or one made from the two programs (each program is a
// source file with its assembled object code beside it, as the shader manager reads them).
static ZEMA::PShaderGroup* shaderGroupFor(ZEMA::PDatabase* database, const char* groupName, const char* vertex,
                                          const char* pixel)
{
    // The name decides: an existing group is returned even if the program paths now differ. If an
    // object of another type has the name, the result is null and no group is made.
    if (ZEMA::PObject* object = database->findObject(groupName))
        return object->isA(&ZEMA::PShaderGroup::s_typeRecord) ? static_cast<ZEMA::PShaderGroup*>(object) : nullptr;
    if (!vertex[0] || !pixel[0])
        return nullptr;
    // Splits at the last slash: "Data/screenquad.vsh" gives folder "Data" and file
    // "screenquad.vsh". A path without a slash gets the folder ".".
    auto split = [](const char* path, std::string* folder, std::string* file) {
        const char* slash = std::strrchr(path, '/');
        *folder = slash ? std::string(path, slash) : std::string(".");
        *file = slash ? slash + 1 : path;
    };
    std::string vFolder, vFile, pFolder, pFile;
    split(vertex, &vFolder, &vFile);
    split(pixel, &pFolder, &pFile);
    if (vFolder != pFolder)
        return nullptr;  // the shader manager reads both programs from one folder
    ZEMA::PShaderGroup* group = ShaderManager::createSinglePassShader(database, groupName, vFile.c_str(), "main",
                                                                      pFile.c_str(), "main", vFolder.c_str());
    if (group)
        ShaderManager::compilePendingShaders();
    return group;
}

void FXShader::createInstance(const char* groupName)
{
    ZEMA::PDatabaseLock lock(presentationDatabase(), false);
    // The old instance goes before anything can fail, so each early return below leaves
    // shaderInstance null, which the setters check for.
    if (shaderInstance) {
        delete shaderInstance;
        shaderInstance = nullptr;
    }
    if (!lock || !groupName)
        return;
    shaderGroup = shaderGroupFor(lock.get(), groupName, vertexProgram, pixelProgram);
    if (!shaderGroup)
        return;
    // The depth setting and the sorting flag belong to the group, not the instance, so they apply
    // to every shader that shares the group name.
    if (ZEMA::PShaderPass* pass = shaderGroup->getPass(0))
        pass->setDepthTest(false, 1);
    shaderGroup->instancesRequireSorting = true;
    // Many instances can exist at once in one database that is searched by name, so each needs a
    // name of its own.
    ZEMA::PUniqueName unique(lock.get(), "%s", "shaderinst");
    ZEMA::PResult result = 0;
    auto* instance = unique.name() ? static_cast<ZEMA::PShaderInstance*>(lock->createNewObject(
                                         &ZEMA::PShaderInstance::s_typeRecord, unique.name(), &result))
                                   : nullptr;
    if (instance && instance->setShaderGroup(shaderGroup) != 0) {
        delete instance;
        instance = nullptr;
    }
    shaderInstance = instance;
    // Runs even when no instance could be made. The entries and the name table are then still
    // matched to the group, but no values are sent.
    bindParameters();
}

void FXShader::setEditSetup(FXEditSetup* setup)
{
    name[0] = '\0';
    if (shaderInstance) {
        ZEMA::PDatabaseLock lock(presentationDatabase(), false);
        delete shaderInstance;
        shaderInstance = nullptr;
    }
    shaderGroup = nullptr;
    pixelProgram[0] = vertexProgram[0] = '\0';
    // Must come before createInstance, because bindParameters takes the defaults of new entries
    // from editSetup. The set-up's path also serves as the group name, so shaders using the same
    // set-up share one group.
    editSetup.set(setup);
    if (!setup)
        return;
    fxCopyText(name, sizeof name, setup->path);
    setPixelProgram(setup->pixelShader);
    setVertexProgram(setup->vertexShader);
    createInstance(setup->path);
}

// Brings parameters into line with the group: entries the group doesn't declare are removed, known
// ones keep their values, and missing ones are added with defaults. It then sends every entry to
// the instance. Values read from a file therefore survive, provided they are read before this
// runs.
void FXShader::bindParameters()
{
    const uint32_t n = shaderGroup ? shaderGroup->parameterCount() : 0;
    // Two slots per parameter keep the table at most half full, so the probing below always meets
    // a free slot. With no parameters one free slot remains, which keeps the remainder in
    // findParameter from dividing by zero. A hash of -1 marks a free slot.
    parameterIndex.assign(n ? 2 * n : 1, Slot{0, -1});
    // Goes backwards so that erasing an entry doesn't shift those still to be visited.
    for (size_t i = parameters.size(); i-- > 0;) {
        if (n == 0) {
            parameters.erase(parameters.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        bool known = false;
        for (uint32_t g = 0; g < n && !known; ++g) {
            const ZEMA::PShaderParameterDefinition* def = shaderGroup->getParameterDefinition(g);
            if (def && def->name && std::strcmp(def->name, parameters[i].name) == 0) {
                parameters[i].type = static_cast<int32_t>(def->kind);
                known = true;
            }
        }
        if (!known)
            parameters.erase(parameters.begin() + static_cast<std::ptrdiff_t>(i));
    }
    timeParameter = nullptr;
    // The table holds 2n slots, seldom a power of two: slots are found by remainder, since a
    // mask of 2n - 1 would leave some slots unreachable and probing could circle forever.
    const uint32_t slots = static_cast<uint32_t>(parameterIndex.size());
    for (uint32_t g = 0; g < n; ++g) {
        const ZEMA::PShaderParameterDefinition* def = shaderGroup->getParameterDefinition(g);
        if (!def || !def->name)
            continue;
        const int32_t index = shaderInstance ? shaderInstance->findParameterIndex(def->name, 0) : static_cast<int32_t>(g);
        const int32_t hash = static_cast<int32_t>(fxExactNameHash(def->name));
        // The cast to unsigned keeps a negative hash from giving a negative slot. With 3
        // parameters there are 6 slots: hash 10 starts at slot 4, then tries 5, then 0.
        // findParameter has to follow the same steps to find the entry.
        uint32_t at = static_cast<uint32_t>(hash) % slots;
        while (parameterIndex[at].hash != -1)
            at = (at + 1) % slots;
        parameterIndex[at] = Slot{index, hash};
        if (!findEntry(def->name)) {
            FXShaderParam entry;
            fxCopyText(entry.name, sizeof entry.name, def->name);
            entry.type = static_cast<int32_t>(def->kind);
            FXEditSetup::applyDefaults(editSetup.get(), &entry);
            parameters.push_back(entry);
        }
        if (def->kind == 0) {
            // Compares only the first four letters. The pointer refers to the group's own text;
            // updateCameraParameters uses it just as a sign that the clock value is wanted.
            if (std::strncmp(def->name, "time", 4) == 0)
                timeParameter = def->name;
            if (std::strncmp(def->name, "spriteFloor", 11) == 0 && shaderInstance)
                shaderInstance->setFloatParameterByName("spriteFloor", 0.0f);
        }
    }
    if (!shaderInstance)
        return;
    for (FXShaderParam& entry : parameters) {
        // A texture path decides what is sent: with one, the texture is loaded and bound, and the
        // four values are not sent; without one, the values go. If the load fails, nothing is set
        // for that entry.
        if (entry.texturePath[0]) {
            FXTexture::load(&entry.texture, entry.texturePath);
            if (entry.texture) {
                shaderInstance->setTextureParameterByName(entry.name, shaderInstance, entry.texture->texture);
                shaderInstance->computeSortKey();
            }
        } else {
            entry.texture.reset();
            shaderInstance->setParameter(entry.name, entry.value[0], entry.value[1], entry.value[2], entry.value[3]);
        }
    }
}

// Searches the stored entries, while findParameter searches the table of names the group declares.
// The pointer is good only until parameters is next changed.
FXShaderParam* FXShader::findEntry(const char* entryName)
{
    for (FXShaderParam& entry : parameters)
        if (std::strcmp(entry.name, entryName) == 0)
            return &entry;
    return nullptr;
}

int32_t FXShader::findParameter(const char* parameterName) const
{
    if (!parameterName || parameterIndex.empty())
        return -1;
    const int32_t hash = static_cast<int32_t>(fxExactNameHash(parameterName));
    const uint32_t slots = static_cast<uint32_t>(parameterIndex.size());
    const uint32_t start = static_cast<uint32_t>(hash) % slots;
    uint32_t at = start;
    do {
        // A free slot ends the search, since bindParameters would have put the name there. The
        // loop condition stops the walk after one full round.
        if (parameterIndex[at].hash == -1)
            return -1;
        if (parameterIndex[at].hash == hash)
            return parameterIndex[at].index;
        at = (at + 1) % slots;
    } while (at != start);
    return -1;
}

// Changes the instance only. The stored entry keeps its old value, so writeElements doesn't save
// what is set here, and the next bindParameters sends the stored value again. Unknown names are
// ignored.
void FXShader::setParameterByName(const char* parameterName, float x, float y, float z, float w)
{
    const int32_t index = findParameter(parameterName);
    if (index >= 0 && shaderInstance)
        shaderInstance->setVectorParameter(static_cast<uint32_t>(index), x, y, z, w);
}

void FXShader::bindTexture(const char* parameterName, ZEMA::PTexture* texture)
{
    const int32_t index = findParameter(parameterName);
    if (index < 0 || !shaderInstance)
        return;
    // The render targets are bound again on each frame update, so an unchanged texture returns
    // early and spares the new sort key.
    ZEMA::PShaderParameterValue* value = shaderInstance->getValue(static_cast<uint32_t>(index));
    if (value && value->texture() == texture)
        return;
    shaderInstance->setTextureParameter(static_cast<uint32_t>(index), shaderInstance, texture);
    shaderInstance->computeSortKey();
}

void FXShader::writeElements(TiXmlElement* element)
{
    writeTextElement(element, "FX", name);
    for (FXShaderParam& entry : parameters) {
        // The parameter's name becomes the element's tag, which is how readElements gets it back.
        // LinkEndChild hands the element over to its parent, so it isn't deleted here.
        auto* e = new TiXmlElement(entry.name);
        e->SetAttribute("Type", entry.type);
        static const char* const axes[] = {"X", "Y", "Z", "W"};
        for (int i = 0; i < 4; ++i) {
            char text[64];
            // Six decimals are kept, so smaller differences are lost on a save and reload.
            std::snprintf(text, sizeof text, "%f", static_cast<double>(entry.value[i]));
            e->SetAttribute(axes[i], text);
        }
        e->SetAttribute("Texture", entry.texturePath);
        element->LinkEndChild(e);
    }
}

// Replaces the stored entries and, if the set-up is found, the program paths. The instance keeps
// its old values until createInstance or bindParameters is called; the latter also corrects the
// types and drops names the group doesn't declare.
void FXShader::readElements(TiXmlElement* element)
{
    parameters.clear();
    for (TiXmlElement* e = element->FirstChildElement(); e; e = e->NextSiblingElement()) {
        // "FX" is reserved for the set-up's path and so can't serve as a parameter name.
        if (std::strcmp(e->Value(), "FX") == 0) {
            if (readTextElement(e, "FX", name, sizeof name)) {
                editSetup.set(FXEditSetup::get(name));
                if (editSetup) {
                    setPixelProgram(editSetup->pixelShader);
                    setVertexProgram(editSetup->vertexShader);
                }
            }
            continue;
        }
        FXShaderParam entry;
        fxCopyText(entry.name, sizeof entry.name, e->Value());
        const char* type = e->Attribute("Type");
        entry.type = type ? std::atoi(type) : 0;
        static const char* const axes[] = {"X", "Y", "Z", "W"};
        for (int i = 0; i < 4; ++i)
            entry.value[i] = fxAttributeFloat(e, axes[i]);
        const char* texture = e->Attribute("Texture");
        fxCopyText(entry.texturePath, sizeof entry.texturePath, texture ? texture : "");
        parameters.push_back(entry);
    }
}

void FXShader::update(FXScene* scene)
{
    IEngine* app = IEngine::published();
    // This class's own updateFrameParameters ignores the camera; it is passed for overrides that
    // want it.
    updateFrameParameters(app ? static_cast<void*>(app->mainCamera) : nullptr, scene);
}

static bool contains(const char* text, const char* part) { return std::strstr(text, part) != nullptr; }

void FXShader::updateFrameParameters(void*, FXScene* scene)
{
    if (scene && findParameter("camOrigin") >= 0)
        setParameterByName("camOrigin", scene->cameraPosition[0], scene->cameraPosition[1], scene->cameraPosition[2],
                           scene->cameraPosition[3]);
    if (!scene)
        return;
    FXPipeline* pipeline = FXPipeline::instance();
    // Names are tested by substring and the first branch that fits wins. Without a pipeline the
    // texture bindings stay as they were.
    for (FXShaderParam& entry : parameters) {
        if (contains(entry.name, "targetPosition")) {
            if (pipeline)
                bindTexture("targetPosition", pipeline->targets[FXPipeline::PosBuffer]);
        } else if (contains(entry.name, "targetFinal")) {
            if (pipeline)
                bindTexture("targetFinal", pipeline->targets[FXPipeline::PreFinalBuffer]);
        } else if (contains(entry.name, "targetColor")) {
            if (pipeline)
                bindTexture("targetColor", pipeline->targets[FXPipeline::ColorBuffer]);
        } else if (contains(entry.name, "targetNormal")) {
            if (pipeline)
                bindTexture("targetNormal", pipeline->targets[FXPipeline::NormalBuffer]);
        } else if (const char* lamp = std::strstr(entry.name, "Lamp")) {
            // The single character after "Lamp" is the light's number: "Lamp2Pos" gives 2. A name
            // ending at "Lamp", or with a letter there, gives 0.
            const char digit[2] = {lamp[4], '\0'};
            const int32_t number = std::atoi(digit);
            const FXLightRecord& light = scene->currentLight;
            // Starts from the stored values, so a lamp parameter with none of the words tested
            // below is sent unchanged.
            float result[4] = {entry.value[0], entry.value[1], entry.value[2], entry.value[3]};
            auto put = [&](float a, float b, float c, float d) {
                result[0] = a;
                result[1] = b;
                result[2] = c;
                result[3] = d;
            };
            if (contains(entry.name, "Color"))
                put(light.colour[0], light.colour[1], light.colour[2], light.falloff);
            if (contains(entry.name, "Info"))
                put(light.contrast, light.brightness, light.lineMode, light.lineLength);
            if (contains(entry.name, "Pos")) {
                // The number only decides whether the lamp is in use; the values come from
                // currentLight whatever it is. With lightCount 2, "Lamp2Pos" fails 2 < 2 and the
                // lamp is placed at -10000 on each axis, far from the scene.
                if (number < scene->lightCount)
                    put(light.position.x, light.position.y, light.position.z, 0.0f);
                else
                    put(-10000.0f, -10000.0f, -10000.0f, -10000.0f);
            }
            if (contains(entry.name, "Direction"))
                put(light.direction.x, light.direction.y, light.direction.z, light.currentSize);
            // Stored as well as sent, so writeElements saves the values of the last light and
            // bindParameters sends them again.
            for (int i = 0; i < 4; ++i)
                entry.value[i] = result[i];
            setParameterByName(entry.name, result[0], result[1], result[2], result[3]);
        }
    }
}

// Values go to the shader's own instance; the instance argument is only tested for null before the
// clock is set. Without a main camera, the clock is the only value updated.
void FXShader::updateCameraParameters(ZEMA::PShaderInstance* instance, FXShader* shader)
{
    if (!shader)
        return;
    if (shader->timeParameter && instance)
        shader->setParameterByName("time", fxClock, 0.0f, 0.0f, 0.0f);
    IEngine* app = IEngine::published();
    ZEMA::PCameraNode* camera = app ? app->mainCamera : nullptr;
    if (!camera)
        return;
    if (shader->findParameter("farPlane") >= 0)
        shader->setParameterByName("farPlane", camera->farPlane, 0, 0, 0);
    if (shader->findParameter("nearPlane") >= 0)
        shader->setParameterByName("nearPlane", camera->nearPlane, 0, 0, 0);
    if (shader->findParameter("cameraExt") >= 0)
        shader->setParameterByName("cameraExt", camera->left, camera->right, camera->bottom, camera->top);
    if (shader->findParameter("cameraAspect") >= 0)
        shader->setParameterByName("cameraAspect", camera->aspect, 0, 0, 0);
    // Half a texel in texture coordinates: a window 1280 wide gives 0.5 / 1280 = 0.000390625. The
    // size checks prevent a division by zero, and the old offset then stays.
    if (shader->findParameter("texelOffset") >= 0 && app->windowSettings.width > 0 && app->windowSettings.height > 0)
        shader->setParameterByName("texelOffset", 0.5f / static_cast<float>(app->windowSettings.width),
                                   0.5f / static_cast<float>(app->windowSettings.height), 0, 0);
}

// The loop doesn't stop at the first texture, so the last one that qualifies sets the result: 512
// by 256 gives 256 and 128. If none does, width and height are left untouched, so the caller must
// set them beforehand.
void FXShader::getTextureHalfSize(float* width, float* height)
{
    for (FXShaderParam& entry : parameters) {
        if (!entry.texture || !entry.texture->texture || contains(entry.name, "sampDepthNormal"))
            continue;
        *width = static_cast<float>(entry.texture->texture->width()) * 0.5f;
        *height = static_cast<float>(entry.texture->texture->height()) * 0.5f;
    }
}
