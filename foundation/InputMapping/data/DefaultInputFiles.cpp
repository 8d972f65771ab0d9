#include "DefaultInputFiles.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include <tinyxml.h>

#include "foundation/FileAccess.h"
#include "foundation/InputMapping/InputActionNames.h"
#include "foundation/InputMapping/InputDevices.h"
#include "foundation/InputMapping/InputMapping.h"

namespace {

// Contexts: within one, a device input serves one game input only.
const char* const kContexts[][2] = {
    {"Navigation", "Directions, start and select"},
    {"Battle", "The battle board"},
    {"Menu", "Menus, lobbies and the adventure map"},
    {"Pointer", "The mouse pointer, wheel and buttons"},
    {"ControlConfig", "The controls screen"},
    {"Intro", "Press any key"},
};

const char* const kHardwareTypes[] = {"VorneGamePadButtons", "VorneKeyboard", "VorneMouseButtons",
                                      "VorneGamePadAnalog", "VorneMouseAnalog"};

struct Binding {
    const char* hardwareType;
    const char* input;
};

struct DefaultInput {
    const char* name;
    int context;
    std::vector<Binding> bindings;
};

constexpr const char* PAD = "VorneGamePadButtons";
constexpr const char* KEY = "VorneKeyboard";
constexpr const char* MOUSE = "VorneMouseButtons";

// In the order of the action names (the empty name has no game input).
const std::vector<DefaultInput>& defaultInputs()
{
    static const std::vector<DefaultInput> inputs = {
        {"Left", 0, {{KEY, "Left"}, {KEY, "A"}, {PAD, "DPad Left"}, {PAD, "LeftStick Left"}}},
        {"Right", 0, {{KEY, "Right"}, {KEY, "D"}, {PAD, "DPad Right"}, {PAD, "LeftStick Right"}}},
        {"Up", 0, {{KEY, "Up"}, {KEY, "W"}, {PAD, "DPad Up"}, {PAD, "LeftStick Up"}}},
        {"Down", 0, {{KEY, "Down"}, {KEY, "S"}, {PAD, "DPad Down"}, {PAD, "LeftStick Down"}}},
        {"ReinforceLeft", 1, {{KEY, "Z"}, {PAD, "L2/LeftTrigger"}}},
        {"ReinforceRight", 1, {{KEY, "C"}, {PAD, "R2/RightTrigger"}}},
        {"BattleGridLeft", 1, {{KEY, "Q"}, {PAD, "L1/LeftBumper"}}},
        {"BattleGridRight", 1, {{KEY, "E"}, {PAD, "R1/RightBumper"}}},
        {"GrabLaunch", 1, {{KEY, "Space"}, {PAD, "Cross/A"}}},
        {"DeleteUnit", 1, {{KEY, "Delete"}, {PAD, "Square/X"}}},
        {"EndTurn", 1, {{KEY, "Tab"}, {PAD, "Triangle/Y"}}},
        {"HeroSpell", 1, {{KEY, "H"}, {PAD, "Circle/B"}}},
        {"Start", 0, {{KEY, "Escape"}, {PAD, "Start"}}},
        {"Select", 0, {{KEY, "Tab"}, {PAD, "Select/Back"}}},
        {"MousePos", 3, {{"VorneMouseAnalog", "Pointer Position"}}},
        {"MouseScroll", 3, {{"VorneMouseAnalog", "Scroll Wheel"}}},
        {"LeftSelect", 3, {{MOUSE, "Left Mouse Button"}}},
        {"MiddleSelect", 3, {{MOUSE, "Middle Mouse Button"}}},
        {"RightSelect", 3, {{MOUSE, "Right Mouse Button"}}},
        {"MenuCancelBack", 2, {{KEY, "Escape"}, {PAD, "Circle/B"}}},
        {"MenuOkContinue", 2, {{KEY, "Enter"}, {PAD, "Cross/A"}}},
        {"CycleTabs", 2, {{KEY, "Tab"}}},
        {"HeroMenu", 2, {{KEY, "H"}, {PAD, "Triangle/Y"}}},
        {"QuestMenu", 2, {{KEY, "J"}, {PAD, "Square/X"}}},
        {"PlayerList", 2, {{KEY, "P"}, {PAD, "Select/Back"}}},
        {"Ready", 2, {{KEY, "R"}, {PAD, "Start"}}},
        {"MenuCancelBackAlt", 2, {{KEY, "Backspace"}}},
        {"AdvHud", 2, {{KEY, "F1"}}},
        {"ControlConfig_Reset", 4, {{KEY, "F9"}, {PAD, "Triangle/Y"}}},
        {"ControlConfig_Save", 4, {{KEY, "F10"}, {PAD, "Start"}}},
        {"Invite", 2, {{KEY, "I"}}},
        {"Lobby_Refresh", 2, {{KEY, "F5"}}},
        {"Lobby_PlayerProfile", 2, {{KEY, "F2"}}},
        {"NewGame", 2, {{KEY, "N"}}},
        {"KickPlayer", 2, {{KEY, "K"}}},
        {"SelectProfile", 2, {{KEY, "F3"}}},
        {"CycleLeft", 2, {{KEY, "PageUp"}, {PAD, "L1/LeftBumper"}}},
        {"CycleRight", 2, {{KEY, "PageDown"}, {PAD, "R1/RightBumper"}}},
        {"ANY_KEY", 5, {{KEY, "Enter"}, {KEY, "Space"}, {KEY, "Escape"}, {PAD, "Cross/A"}, {PAD, "Start"}}},
        {"ControlConfig_Left", 4, {{KEY, "Left"}, {PAD, "DPad Left"}}},
        {"ControlConfig_Right", 4, {{KEY, "Right"}, {PAD, "DPad Right"}}},
        {"ControlConfig_Up", 4, {{KEY, "Up"}, {PAD, "DPad Up"}}},
        {"ControlConfig_Down", 4, {{KEY, "Down"}, {PAD, "DPad Down"}}},
    };
    return inputs;
}

std::vector<std::string> optionsOf(const std::string& type)
{
    if (type == "VorneGamePadButtons") return gamePadButtonNames();
    if (type == "VorneKeyboard") return keyboardKeyNames();
    if (type == "VorneMouseButtons") return mouseButtonNames();
    if (type == "VorneGamePadAnalog") return gamePadStickNames();
    return mouseAnalogNames();
}

TiXmlElement* textElement(const char* name, const std::string& text)
{
    auto* element = new TiXmlElement(name);
    if (!text.empty()) element->LinkEndChild(new TiXmlText(text));
    return element;
}

bool save(TiXmlDocument& document, const std::string& path)
{
    FILE* file = std::fopen(path.c_str(), "w");
    if (!file) return false;
    const bool written = document.SaveFile(file);
    return std::fclose(file) == 0 && written;
}

// A document with the declaration and the root; the caller adds the records.
TiXmlElement* startDocument(TiXmlDocument& document, const char* rootName)
{
    document.LinkEndChild(new TiXmlDeclaration("1.0", "", ""));
    auto* root = new TiXmlElement(rootName);
    document.LinkEndChild(root);
    return root;
}

void* readWholeFile(const char* path)
{
    std::string local(path);
    for (char& c : local)
        if (c == '\\') c = '/';
    FILE* file = std::fopen(local.c_str(), "rb");
    if (!file) return nullptr;
    std::string data;
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof(chunk), file)) > 0) data.append(chunk, n);
    std::fclose(file);
    auto* buffer = static_cast<char*>(std::malloc(data.size() + 1));
    std::copy(data.begin(), data.end(), buffer);
    buffer[data.size()] = '\0';
    return buffer;
}

} // namespace

bool writeDefaultInputFiles(const std::string& directory)
{
    makeDirectories(directory.c_str());
    std::string dir = directory;
    for (char& c : dir)
        if (c == '\\') c = '/';

    TiXmlDocument types;
    TiXmlElement* root = startDocument(types, "InputTypesDoc");
    root->LinkEndChild(textElement("Type", "BUTTON"));
    root->LinkEndChild(textElement("Type", "ANALOG"));

    TiXmlDocument contexts;
    root = startDocument(contexts, "ContextDoc");
    for (const auto& context : kContexts) {
        auto* record = new TiXmlElement("Context");
        record->LinkEndChild(textElement("Name", context[0]));
        record->LinkEndChild(textElement("Description", context[1]));
        root->LinkEndChild(record);
    }

    TiXmlDocument hardware;
    root = startDocument(hardware, "HardwareTypesDoc");
    for (const char* type : kHardwareTypes) {
        auto* record = new TiXmlElement("Hardware");
        record->LinkEndChild(textElement("Name", type));
        const bool analog = std::string(type).find("Analog") != std::string::npos;
        record->LinkEndChild(textElement("Type", analog ? "1" : "0"));
        for (const std::string& option : optionsOf(type)) record->LinkEndChild(textElement("Option", option));
        root->LinkEndChild(record);
    }

    TiXmlDocument games;
    root = startDocument(games, "GameInputsDoc");
    for (const DefaultInput& input : defaultInputs()) {
        const std::string name = input.name;
        const bool analog = name == "MousePos" || name == "MouseScroll";
        auto* record = new TiXmlElement("GameInput");
        record->LinkEndChild(textElement("Type", analog ? "1" : "0"));
        record->LinkEndChild(textElement("Name", name));
        record->LinkEndChild(textElement("Description", ""));
        record->LinkEndChild(textElement("Context", std::to_string(input.context)));
        root->LinkEndChild(record);
    }

    // A one-record mapping so that the definitions load; the real one is saved by the library.
    TiXmlDocument mapping;
    root = startDocument(mapping, "InputMappingDoc");
    auto* record = new TiXmlElement("Mapping");
    record->LinkEndChild(textElement("GameInput", "0"));
    auto* item = new TiXmlElement("Hardware");
    item->LinkEndChild(textElement("Name", "1"));
    item->LinkEndChild(textElement("Value", "0"));
    record->LinkEndChild(item);
    root->LinkEndChild(record);

    if (!save(types, dir + "InputTypes.xml") || !save(contexts, dir + "Context.xml") ||
        !save(hardware, dir + "HardwareTypes.xml") || !save(games, dir + "GameInputs.xml") ||
        !save(mapping, dir + "InputMapping.xml"))
        return false;

    registerGameInputType("BUTTON", [] { return static_cast<GameInput*>(new GameInputButton()); });
    registerGameInputType("ANALOG", [] { return static_cast<GameInput*>(new GameInputAnalog()); });
    registerHardwareType("VorneGamePadButtons", &createVorneGamePadButtons);
    registerHardwareType("VorneKeyboard", &createVorneKeyboard);
    registerHardwareType("VorneMouseButtons", &createVorneMouseButtons);
    registerHardwareType("VorneGamePadAnalog", &createVorneGamePadAnalog);
    registerHardwareType("VorneMouseAnalog", &createVorneMouseAnalog);
    setDefaultFileLoader(&readWholeFile);
    setMappingFileLoader(&readWholeFile);
    setInputFileFree(nullptr);
    if (loadInputLibrary(directory, "") != INPUT_RESULT_OK) return false;

    // Start from no bindings at all, then bind the table.
    for (uint32_t i = 0; i < getMappingCount(); ++i) {
        GameInput* input = getMappedGameInput(i);
        std::vector<Hardware*> mapped;
        getMappedHardware(input, mapped);
        for (Hardware* stored : mapped) unmapHardware(input, stored);
    }
    for (const DefaultInput& entry : defaultInputs()) {
        GameInput* input = findGameInput(entry.name);
        for (const Binding& binding : entry.bindings) {
            Hardware* hardwareInput = createHardware(binding.hardwareType, binding.input);
            if (!input || !hardwareInput || hardwareInput->getName() != binding.input ||
                mapHardware(input, hardwareInput, false, false) != INPUT_RESULT_OK) {
                delete hardwareInput;
                return false;
            }
        }
    }
    return saveInputMapping(directory) == INPUT_RESULT_OK && loadInputLibrary(directory, "") == INPUT_RESULT_OK;
}
