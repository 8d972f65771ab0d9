/*
 * Keeps the run-time state of input mapping in one shared Library object and turns raw device
 * values into button and analog states. Factories are registered by type name first, because
 * createGameInput and createHardware look them up there. Each mapping owns one game input and the
 * hardware that feeds it; updateInputLibrary walks the mappings, reads their hardware, hands the
 * value blocks to the game input and then publishes which kinds of device were active. The
 * definition lists are addressed by position, so the order in which entries are added is part of
 * their meaning.
 */
#include "InputMapping.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// Indexed directly by InputResultCode, so the order and the 17 entries must stay in step with
// codes 0 to 16.
const char* const kResultTexts[] = {
    "Operation was successfull.",
    "There was an unknown failure.",
    "There is a conflict in the Hardware mappings within this Context.",
    "The provided Hardware does not exist.",
    "The two Hardware types are of different types.",
    "Hardware was NULL.",
    "GameInput was NULL.",
    "Hardware type does not match GameInput type.",
    "The GameInput does not exist in any mapping.",
    "The GameInput allready exists.",
    "No new hardware was mapped.",
    "The provided Hardware name was empty.",
    "The provided Hardware name is allready in use.",
    "A GameInput is allready mapped to this InputType.",
    "Failed to load file.",
    "Failed to save file.",
    "The file is in an invalid format.",
};

struct Library {
    std::map<std::string, GameInputFactory> gameInputFactories;
    std::map<std::string, HardwareFactory> hardwareFactories;
    std::map<std::string, std::unique_ptr<Hardware>> prototypes;
    std::vector<std::string> inputTypes;
    std::vector<InputContext> contexts;
    std::vector<HardwareType> hardwareTypes;
    std::vector<std::unique_ptr<GameInputMapping>> mappings;
    // These three are the published answers; the scratch flags below collect during an update and
    // are copied here when it ends.
    bool padButtonActive = false;
    bool keyboardActive = false;
    bool otherDeviceActive = false;
    bool scratchPad = false;
    bool scratchKeyboard = false;
    bool scratchOther = false;
};

Library& lib()
{
    // Built on the first call, so registration works even from another file's static initialiser,
    // before main runs.
    static Library library;
    return library;
}

// Matches by object address, not by name: two game inputs with the same name are two different
// mappings.
GameInputMapping* mappingOf(const GameInput* input)
{
    for (auto& mapping : lib().mappings)
        if (mapping->getGameInput() == input) return mapping.get();
    return nullptr;
}

// Another device's input counts as used when a button byte is non-zero or a stick is off centre.
// The mouse axes never count: the pointer rests anywhere, and its movement is the front end's own
// test; a byte test of a float would also depend on the pointer's exact position.
bool valueIsActive(const Hardware& item, const void* value)
{
    // A BUTTON block is one byte long, so this test must come before the eight-byte copy below.
    if (item.getInputType() != "ANALOG") return *static_cast<const uint8_t*>(value) != 0;
    if (item.getTypeName() == "VorneMouseAnalog") return false;
    float xy[2];
    std::memcpy(xy, value, sizeof(xy));
    return xy[0] != 0.0f || xy[1] != 0.0f;
}

// The blocks come from malloc in Hardware::read, so they go back through free, not delete.
// Clearing the vector keeps a caller from using the released pointers.
void freeValues(std::vector<void*>& values)
{
    for (void* value : values) std::free(value);
    values.clear();
}

} // namespace

const char* inputResultText(InputResult result)
{
    const int32_t code = result.get();
    // A code can lie outside the table, for instance one set through setUnchecked or a negative
    // one, which set lets through. Such codes get the text of entry 1.
    return code >= 0 && code <= INPUT_RESULT_INVALID_FORMAT ? kResultTexts[code] : kResultTexts[1];
}

std::string InputContext::describe() const
{
    return "Name: " + Name + "\nDescription: " + Description + "\n";
}

uint32_t HardwareType::findOption(const std::string& name) const
{
    for (size_t i = 0; i < OptionList.size(); ++i)
        if (OptionList[i] == name) return static_cast<uint32_t>(i);
    return 0;
}

std::string HardwareType::describe() const
{
    std::string text = "Name: " + Name + "\nInputType: " + InputType + "\nOptionList: \n";
    for (const std::string& option : OptionList) text += "    " + option + "\n";
    return text;
}

// ---- game inputs ----

void GameInputButton::update(double frameTime, std::vector<void*>& values)
{
    // Starts from an "up" state, so a button already down at the first update is recorded as a
    // change and counts as pressed.
    if (history.empty()) history.push_back(ButtonState{});
    uint8_t bits = 0;
    // Several hardware inputs on one button are combined with OR: it is down while at least one of
    // them is.
    for (void* value : values) bits |= *static_cast<uint8_t*>(value);
    freeValues(values);
    ButtonState& last = history.back();
    // Compares down with up, not the exact bits, so changing from one mapped key to another
    // without a gap continues the same hold. A new state starts at time 0.0 and grows from the
    // next update on: a press followed by two updates of 0.016 has been held for 0.032.
    if ((bits != 0) != (last.down != 0))
        history.push_back(ButtonState{bits, 0.0});
    else
        last.heldTime += frameTime;
    // One state at most is added per update, so dropping one keeps the limit of 3. The reference
    // to the last state may be stale by now and must not be used here.
    if (history.size() > 3) history.erase(history.begin());
}

bool GameInputButton::isDown() const { return !history.empty() && history.back().down != 0; }

// The exact comparison works because a new state starts at exactly 0.0. The press therefore shows
// until the next update that has a non-zero frame time.
bool GameInputButton::isPressed() const { return isDown() && history.back().heldTime == 0.0; }

bool GameInputButton::isReleased() const
{
    const size_t n = history.size();
    // Needs the state before the current one as well, so that a button that has been up from the
    // start does not count as released.
    return n >= 2 && history[n - 1].down == 0 && history[n - 2].down != 0 && history[n - 1].heldTime == 0.0;
}

double GameInputButton::getHeldTime() const
{
    if (history.empty()) return 0.0;
    // The sign tells the state: 0.5 means down for half a second, -0.5 means up for half a second.
    return history.back().down ? history.back().heldTime : -history.back().heldTime;
}

void GameInputAnalog::update(double, std::vector<void*>& values)
{
    float best = 0.0f;
    float keptX = 0.0f, keptY = 0.0f;
    for (void* value : values) {
        float xy[2];
        std::memcpy(xy, value, sizeof(xy));
        const float m = xy[0] * xy[0] + xy[1] * xy[1];
        // The value furthest from the centre wins, compared by squared length: (0.5, 0.5) gives
        // 0.5 and beats (0.6, 0) with 0.36. Ties keep the earlier hardware, and with no values or
        // only centred ones the result is (0, 0).
        if (m > best) {
            best = m;
            keptX = xy[0];
            keptY = xy[1];
        }
    }
    freeValues(values);
    x = keptX;
    y = keptY;
}

// ---- mappings ----

GameInputMapping::~GameInputMapping()
{
    delete gameInput;
    for (Hardware* item : hardware) delete item;
}

// Takes ownership only when it answers OK; after another result the caller still has to delete the
// item.
InputResult GameInputMapping::addHardware(Hardware* item)
{
    if (!item) return INPUT_RESULT_NULL_HARDWARE;
    if (!gameInput) return INPUT_RESULT_NULL_GAME_INPUT;
    if (item->getInputType() != gameInput->getType()) return INPUT_RESULT_TYPE_MISMATCH;
    hardware.push_back(item);
    return INPUT_RESULT_OK;
}

InputResult GameInputMapping::removeHardware(Hardware* item)
{
    if (!item) return INPUT_RESULT_HARDWARE_NOT_FOUND;
    for (auto it = hardware.begin(); it != hardware.end(); ++it) {
        if ((*it)->equals(*item)) {
            hardware.erase(it);
            delete item;
            return INPUT_RESULT_OK;
        }
    }
    return INPUT_RESULT_HARDWARE_NOT_FOUND;
}

void GameInputMapping::setGameInput(GameInput* input)
{
    delete gameInput;
    gameInput = input;
    // Hardware that suits the new input's type stays mapped; the rest is deleted. Erasing returns
    // the next position, which is why the loop advances only when an item is kept.
    for (auto it = hardware.begin(); it != hardware.end();) {
        if (!input || (*it)->getInputType() != input->getType()) {
            delete *it;
            it = hardware.erase(it);
        } else {
            ++it;
        }
    }
}

void GameInputMapping::update(double frameTime)
{
    Library& l = lib();
    std::vector<void*> values;
    for (Hardware* item : hardware) {
        void* value = item->read();
        // A null reading adds no value. If no hardware delivers one, the game input still gets its
        // update with an empty list, and so goes up or back to the centre.
        if (!value) continue;
        values.push_back(value);
        const uint8_t first = *static_cast<uint8_t*>(value);
        const bool pad = item->getOption() == "X360";
        const std::string& typeName = item->getTypeName();
        if (pad && first) l.scratchPad = true;
        if (typeName == "VorneKeyboard" && first) l.scratchKeyboard = true;
        // Mouse buttons set none of the three flags, and a pad is kept out here even when its own
        // test above fails.
        if (!pad && typeName != "VorneKeyboard" && typeName != "VorneMouseButtons" && valueIsActive(*item, value))
            l.scratchOther = true;
    }
    if (gameInput)
        gameInput->update(frameTime, values);
    else
        freeValues(values);
}

// ---- registration ----

InputResult registerGameInputType(const std::string& typeName, GameInputFactory factory)
{
    auto& factories = lib().gameInputFactories;
    if (factories.count(typeName)) return INPUT_RESULT_INPUT_TYPE_IN_USE;
    factories[typeName] = factory;
    return INPUT_RESULT_OK;
}

GameInput* createGameInput(const std::string& typeName)
{
    auto& factories = lib().gameInputFactories;
    auto it = factories.find(typeName);
    return it != factories.end() && it->second ? it->second() : nullptr;
}

InputResult registerHardwareType(const std::string& typeName, HardwareFactory factory)
{
    if (typeName.empty()) return INPUT_RESULT_EMPTY_HARDWARE_NAME;
    Library& l = lib();
    if (l.hardwareFactories.count(typeName)) return INPUT_RESULT_HARDWARE_NAME_IN_USE;
    l.hardwareFactories[typeName] = factory;
    // The prototype exists for detectHardware to call detect on and is not part of a mapping. A
    // null factory leaves a null prototype, which detectHardware skips.
    l.prototypes[typeName].reset(factory ? factory("TestHardware") : nullptr);
    return INPUT_RESULT_OK;
}

Hardware* createHardware(const std::string& typeName, const std::string& inputName)
{
    auto& factories = lib().hardwareFactories;
    auto it = factories.find(typeName);
    return it != factories.end() && it->second ? it->second(inputName) : nullptr;
}

// Answers a new object, owned by the caller, only when exactly one device class reports a button.
// Two at once are ambiguous, so both are deleted and the result is null; analog inputs are dropped
// and do not count.
Hardware* detectHardware()
{
    Hardware* held = nullptr;
    for (auto& [name, prototype] : lib().prototypes) {
        if (!prototype) continue;
        Hardware* found = prototype->detect();
        if (!found) continue;
        if (found->getInputType() != "BUTTON") {
            delete found;
            continue;
        }
        if (held) {
            delete held;
            delete found;
            return nullptr;
        }
        held = found;
    }
    return held;
}

// ---- definition lists ----

uint32_t addInputType(const std::string& name)
{
    auto& types = lib().inputTypes;
    // A name already present keeps its position and adds no entry: after A, B, A, C the index of C
    // is 2.
    for (size_t i = 0; i < types.size(); ++i)
        if (types[i] == name) return static_cast<uint32_t>(i);
    types.push_back(name);
    return static_cast<uint32_t>(types.size() - 1);
}

std::string getInputType(uint32_t index)
{
    auto& types = lib().inputTypes;
    return index < types.size() ? types[index] : std::string();
}

uint32_t getInputTypeCount() { return static_cast<uint32_t>(lib().inputTypes.size()); }

std::string describeInputTypes()
{
    std::string text;
    for (const std::string& type : lib().inputTypes) text += type + "\n";
    return text;
}

uint32_t addContext(const InputContext& context)
{
    auto& contexts = lib().contexts;
    // The first context of a given name stays as it is; the description of a later one is dropped.
    for (size_t i = 0; i < contexts.size(); ++i)
        if (contexts[i].Name == context.Name) return static_cast<uint32_t>(i);
    contexts.push_back(context);
    return static_cast<uint32_t>(contexts.size() - 1);
}

InputContext getContext(uint32_t index)
{
    auto& contexts = lib().contexts;
    return index < contexts.size() ? contexts[index] : InputContext{};
}

std::string describeContexts()
{
    std::string text;
    for (const InputContext& context : lib().contexts) text += context.describe();
    return text;
}

void clearContexts() { lib().contexts.clear(); }

uint32_t addHardwareType(const HardwareType& type)
{
    // Unlike input types and contexts, repeated names are appended too, and findHardwareType then
    // finds the first.
    lib().hardwareTypes.push_back(type);
    return static_cast<uint32_t>(lib().hardwareTypes.size() - 1);
}

uint32_t findHardwareType(const std::string& name)
{
    auto& types = lib().hardwareTypes;
    for (size_t i = 0; i < types.size(); ++i)
        if (types[i].Name == name) return static_cast<uint32_t>(i);
    // Also the answer for an empty list, so compare with getHardwareTypeCount before using it as
    // an index.
    return 0;
}

HardwareType getHardwareType(uint32_t index) { return lib().hardwareTypes[index]; }

uint32_t getHardwareTypeCount() { return static_cast<uint32_t>(lib().hardwareTypes.size()); }

std::string describeHardwareTypes()
{
    std::string text;
    for (const HardwareType& type : lib().hardwareTypes) text += type.describe();
    return text;
}

void clearHardwareTypes() { lib().hardwareTypes.clear(); }

// ---- mappings ----

InputResult addGameInput(GameInput* input)
{
    if (mappingOf(input)) return INPUT_RESULT_GAME_INPUT_EXISTS;
    // From here on the mapping owns the input and deletes it when the library is cleared.
    lib().mappings.push_back(std::make_unique<GameInputMapping>(input));
    return INPUT_RESULT_OK;
}

GameInput* findGameInput(const std::string& name)
{
    for (auto& mapping : lib().mappings)
        if (mapping->getGameInput() && mapping->getGameInput()->getName() == name) return mapping->getGameInput();
    return nullptr;
}

InputResult getMappedHardware(GameInput* input, std::vector<Hardware*>& out)
{
    GameInputMapping* mapping = mappingOf(input);
    if (!mapping) return INPUT_RESULT_NOT_MAPPED;
    // The pointers still belong to the mapping, and they dangle once it removes the hardware or is
    // cleared.
    out = mapping->getHardware();
    return INPUT_RESULT_OK;
}

InputResult mapHardware(GameInput* input, Hardware* hardware, bool skipCheck, bool replace)
{
    if (!input) return INPUT_RESULT_NULL_GAME_INPUT;
    GameInputMapping* mapping = mappingOf(input);
    if (!mapping) {
        // This entry stays even if the hardware is refused below, so the library owns the input
        // whatever the result.
        addGameInput(input);
        mapping = mappingOf(input);
    }
    if (skipCheck) return mapping->addHardware(hardware);
    InputResult result = checkMappingConflicts(input, hardware, replace);
    if (result == INPUT_RESULT_OK) result = mapping->addHardware(hardware);
    return result;
}

InputResult checkMappingConflicts(GameInput* input, Hardware* hardware, bool replace)
{
    if (!input) return INPUT_RESULT_NULL_GAME_INPUT;
    if (!hardware) return INPUT_RESULT_NULL_HARDWARE;
    const std::string context = input->getContext().Name;
    // Conflicts are looked for only among inputs with the same context name, the given input's own
    // mapping included. The same key may therefore serve two inputs in different contexts.
    std::vector<GameInputMapping*> collected;
    for (auto& mapping : lib().mappings)
        if (mapping->getGameInput() && mapping->getGameInput()->getContext().Name == context)
            collected.push_back(mapping.get());
    for (GameInputMapping* mapping : collected) {
        // getHardware returns a copy of the list, so the removal below does not disturb this loop.
        for (Hardware* stored : mapping->getHardware()) {
            if (!stored->equals(*hardware)) continue;
            if (!replace) return INPUT_RESULT_CONTEXT_CONFLICT;
            mapping->removeHardware(stored);
        }
    }
    return INPUT_RESULT_OK;
}

InputResult unmapHardware(GameInput* input, Hardware* hardware)
{
    GameInputMapping* mapping = mappingOf(input);
    if (!mapping) return INPUT_RESULT_NOT_MAPPED;
    return mapping->removeHardware(hardware);
}

uint32_t getMappingCount() { return static_cast<uint32_t>(lib().mappings.size()); }

GameInput* getMappedGameInput(uint32_t index)
{
    auto& mappings = lib().mappings;
    return index < mappings.size() ? mappings[index]->getGameInput() : nullptr;
}

void updateInputLibrary(double frameTime)
{
    Library& l = lib();
    l.scratchPad = l.scratchKeyboard = l.scratchOther = false;
    for (auto& mapping : l.mappings) mapping->update(frameTime);
    // Copied only after all mappings are done, so a query made during the update still sees the
    // complete answer of the previous one.
    l.padButtonActive = l.scratchPad;
    l.keyboardActive = l.scratchKeyboard;
    l.otherDeviceActive = l.scratchOther;
}

// Registered factories and prototypes stay, so the files can be loaded again without registering
// anew. Game inputs and mapped hardware are deleted, so pointers obtained earlier must be dropped.
void clearInputLibrary()
{
    Library& l = lib();
    l.mappings.clear();
    l.hardwareTypes.clear();
    l.contexts.clear();
    l.inputTypes.clear();
}

bool padButtonActive() { return lib().padButtonActive; }
bool keyboardActive() { return lib().keyboardActive; }
bool otherDeviceActive() { return lib().otherDeviceActive; }
