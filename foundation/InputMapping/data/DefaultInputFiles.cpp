/*
 * Produces the default input setup in two stages. It first writes the definition files from the
 * tables below, together with a small starter mapping, then registers the input types and file
 * loaders and loads those files into the input library. With the definitions in place it clears
 * the loaded bindings, binds the default table through the library, saves the result and loads it
 * again. The order matters, because a binding can only be made once its game input can be found in
 * the library.
 */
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
    {"Menu", "Menus, lobbies and the controls screen"},
    {"Battle", "The battle board"},
    {"Adventure", "The adventure map"},
    {"Global", "Directions, start, select and the mouse"},
    {"Any", "Press any key"},
};
// The values are row positions in kContexts and are written as the Context number of each game
// input, so both lists must keep the same order. ADVENTURE is 2, the third row.
enum { MENU, BATTLE, ADVENTURE, GLOBAL, ANY };

// These names are also used by optionsOf and by the registerHardwareType calls below. A new type
// needs an entry in each place.
const char* const kHardwareTypes[] = {"VorneGamePadButtons", "VorneKeyboard", "VorneMouseButtons",
                                      "VorneGamePadAnalog", "VorneMouseAnalog"};

// The input text must equal the name that the created hardware object reports;
// writeDefaultInputFiles compares the two and fails on a difference.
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
    // Built on the first call and shared afterwards. The table is walked twice, once to write the
    // game input records and once to bind them. A device input may appear again under another
    // context: Tab serves "Select" in GLOBAL and "CycleTabs" in MENU.
    static const std::vector<DefaultInput> inputs = {
        {"Left", GLOBAL, {{KEY, "Left"}, {PAD, "DPad Left"}, {PAD, "LeftStick Left"}}},
        {"Right", GLOBAL, {{KEY, "Right"}, {PAD, "DPad Right"}, {PAD, "LeftStick Right"}}},
        {"Up", GLOBAL, {{KEY, "Up"}, {PAD, "DPad Up"}, {PAD, "LeftStick Up"}}},
        {"Down", GLOBAL, {{KEY, "Down"}, {PAD, "DPad Down"}, {PAD, "LeftStick Down"}}},
        {"ReinforceLeft", BATTLE, {{KEY, "Z"}, {PAD, "L2/LeftTrigger"}}},
        {"ReinforceRight", BATTLE, {{KEY, "C"}, {PAD, "R2/RightTrigger"}}},
        {"BattleGridLeft", BATTLE, {{KEY, "A"}, {PAD, "L1/LeftBumper"}}},
        {"BattleGridRight", BATTLE, {{KEY, "D"}, {PAD, "R1/RightBumper"}}},
        {"GrabLaunch", BATTLE, {{KEY, "Space"}, {PAD, "Cross/A"}, {MOUSE, "Left Mouse Button"}}},
        {"DeleteUnit", BATTLE, {{KEY, "Delete"}, {PAD, "Square/X"}}},
        {"EndTurn", BATTLE, {{KEY, "E"}, {PAD, "Triangle/Y"}}},
        {"HeroSpell", BATTLE, {{KEY, "S"}, {PAD, "Circle/B"}}},
        {"Start", GLOBAL, {{KEY, "P"}, {PAD, "Start"}}},
        {"Select", GLOBAL, {{KEY, "Tab"}, {PAD, "Select/Back"}}},
        {"MousePos", GLOBAL, {{"VorneMouseAnalog", "Pointer Position"}}},
        {"MouseScroll", GLOBAL, {{"VorneMouseAnalog", "Scroll Wheel"}}},
        {"LeftSelect", GLOBAL, {{MOUSE, "Left Mouse Button"}}},
        {"MiddleSelect", GLOBAL, {{MOUSE, "Middle Mouse Button"}}},
        {"RightSelect", GLOBAL, {{MOUSE, "Right Mouse Button"}}},
        {"MenuCancelBack", MENU, {{KEY, "Escape"}, {PAD, "Circle/B"}}},
        {"MenuOkContinue", MENU, {{KEY, "Enter"}, {PAD, "Cross/A"}}},
        {"CycleTabs", MENU, {{KEY, "Tab"}}},
        {"HeroMenu", ADVENTURE, {{KEY, "H"}, {PAD, "Triangle/Y"}}},
        {"QuestMenu", ADVENTURE, {{KEY, "J"}, {PAD, "Square/X"}}},
        {"PlayerList", MENU, {{KEY, "L"}, {PAD, "Select/Back"}}},
        {"Ready", MENU, {{KEY, "R"}, {PAD, "Start"}}},
        {"MenuCancelBackAlt", MENU, {{KEY, "Backspace"}, {MOUSE, "Right Mouse Button"}}},
        {"AdvHud", ADVENTURE, {{KEY, "F1"}}},
        {"ControlConfig_Reset", MENU, {{KEY, "F9"}, {PAD, "Triangle/Y"}}},
        {"ControlConfig_Save", MENU, {{KEY, "F10"}}},
        {"Invite", MENU, {{KEY, "I"}}},
        {"Lobby_Refresh", MENU, {{KEY, "F5"}, {PAD, "Square/X"}}},
        {"Lobby_PlayerProfile", MENU, {{KEY, "F2"}}},
        {"NewGame", MENU, {{KEY, "N"}}},
        {"KickPlayer", MENU, {{KEY, "K"}}},
        {"SelectProfile", MENU, {{KEY, "F3"}}},
        {"CycleLeft", MENU, {{KEY, "Q"}, {PAD, "L1/LeftBumper"}}},
        {"CycleRight", MENU, {{KEY, "W"}, {PAD, "R1/RightBumper"}}},
        {"ANY_KEY", ANY,
         {{KEY, "Enter"}, {KEY, "Space"}, {KEY, "Escape"}, {PAD, "Cross/A"}, {PAD, "Start"}, {MOUSE, "Left Mouse Button"}}},
        {"ControlConfig_Left", MENU, {{KEY, "Left"}, {PAD, "DPad Left"}}},
        {"ControlConfig_Right", MENU, {{KEY, "Right"}, {PAD, "DPad Right"}}},
        {"ControlConfig_Up", MENU, {{KEY, "Up"}, {PAD, "DPad Up"}}},
        {"ControlConfig_Down", MENU, {{KEY, "Down"}, {PAD, "DPad Down"}}},
    };
    return inputs;
}

std::vector<std::string> optionsOf(const std::string& type)
{
    if (type == "VorneGamePadButtons") return gamePadButtonNames();
    if (type == "VorneKeyboard") return keyboardKeyNames();
    if (type == "VorneMouseButtons") return mouseButtonNames();
    if (type == "VorneGamePadAnalog") return gamePadStickNames();
    // Reached by "VorneMouseAnalog", but also by a type name without a branch above, so a new type
    // has to get its own branch.
    return mouseAnalogNames();
}

// The caller receives a new element and has to link it into a tree, which then owns it. Empty text
// gives an element with no text child, as for the game input descriptions.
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
    // fclose comes first so that the file is closed even when SaveFile failed. Its result counts
    // too, since buffered data may only reach the disk, and fail, at that point.
    return std::fclose(file) == 0 && written;
}

// A document with the declaration and the root; the caller adds the records.
TiXmlElement* startDocument(TiXmlDocument& document, const char* rootName)
{
    // An XML declaration has to come before the root element. The document owns the linked nodes
    // and frees them when it is destroyed, so the returned root is valid only as long as the
    // document.
    document.LinkEndChild(new TiXmlDeclaration("1.0", "", ""));
    auto* root = new TiXmlElement(rootName);
    document.LinkEndChild(root);
    return root;
}

// File loader given to the input library. Returns a malloc buffer holding the file's bytes, or
// null when the file cannot be opened.
void* readWholeFile(const char* path)
{
    std::string local(path);
    // Backslashes become slashes because on POSIX systems a backslash is an ordinary character in
    // a file name.
    for (char& c : local)
        if (c == '\\') c = '/';
    FILE* file = std::fopen(local.c_str(), "rb");
    if (!file) return nullptr;
    std::string data;
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof(chunk), file)) > 0) data.append(chunk, n);
    std::fclose(file);
    // One byte more than the file holds, so that the text can end in a zero. An empty file
    // therefore gives a one-byte buffer and not null.
    auto* buffer = static_cast<char*>(std::malloc(data.size() + 1));
    std::copy(data.begin(), data.end(), buffer);
    buffer[data.size()] = '\0';
    return buffer;
}

} // namespace

bool writeDefaultInputFiles(const std::string& directory)
{
    makeDirectories(directory.c_str());
    // File names are appended directly to this copy, which is why the directory must end with a
    // separator: "data/" becomes "data/Context.xml".
    std::string dir = directory;
    for (char& c : dir)
        if (c == '\\') c = '/';

    TiXmlDocument types;
    TiXmlElement* root = startDocument(types, "InputTypesDoc");
    // The order gives the numbers used further down: BUTTON is 0 and ANALOG is 1, as written in
    // the Type elements of the hardware and game input records.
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
        // The kind is taken from the type's name: "VorneMouseAnalog" contains "Analog" and gets 1,
        // "VorneKeyboard" does not and gets 0.
        const bool analog = std::string(type).find("Analog") != std::string::npos;
        record->LinkEndChild(textElement("Type", analog ? "1" : "0"));
        for (const std::string& option : optionsOf(type)) record->LinkEndChild(textElement("Option", option));
        root->LinkEndChild(record);
    }

    TiXmlDocument games;
    root = startDocument(games, "GameInputsDoc");
    for (const DefaultInput& input : defaultInputs()) {
        const std::string name = input.name;
        // The default table has no field for the kind, so the analog game inputs are named here.
        // Another analog entry in the table must be added to this test as well.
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
    // The binding in this record does not last: the unmapping loop below removes what was loaded
    // before the default table is bound.
    root = startDocument(mapping, "InputMappingDoc");
    auto* record = new TiXmlElement("Mapping");
    record->LinkEndChild(textElement("GameInput", "0"));
    auto* item = new TiXmlElement("Hardware");
    item->LinkEndChild(textElement("Name", "1"));
    item->LinkEndChild(textElement("Value", "0"));
    record->LinkEndChild(item);
    root->LinkEndChild(record);

    // The first failure stops the chain, and files written before it stay on disk. All five must
    // be present before the library loads the directory.
    if (!save(types, dir + "InputTypes.xml") || !save(contexts, dir + "Context.xml") ||
        !save(hardware, dir + "HardwareTypes.xml") || !save(games, dir + "GameInputs.xml") ||
        !save(mapping, dir + "InputMapping.xml"))
        return false;

    // The types and loaders are registered before the load so that the library can use them while
    // reading the files. The casts make the lambdas return the base pointer.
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
        // The bindings are collected into a local vector first, so unmapping them does not disturb
        // the loop that walks them.
        std::vector<Hardware*> mapped;
        getMappedHardware(input, mapped);
        for (Hardware* stored : mapped) unmapHardware(input, stored);
    }
    for (const DefaultInput& entry : defaultInputs()) {
        GameInput* input = findGameInput(entry.name);
        for (const Binding& binding : entry.bindings) {
            // The name check catches a table entry whose input the device type does not know under
            // that name, so that a misspelled binding fails here instead of being saved as
            // something else.
            Hardware* hardwareInput = createHardware(binding.hardwareType, binding.input);
            if (!input || !hardwareInput || hardwareInput->getName() != binding.input ||
                mapHardware(input, hardwareInput, false, false) != INPUT_RESULT_OK) {
                // A device input that was not mapped is still owned here. When createHardware
                // returned null, the delete does nothing.
                delete hardwareInput;
                return false;
            }
        }
    }
    // Saving replaces the starter mapping with the full one. The load runs only if the save
    // succeeded, and it checks that the files just written can be read back.
    return saveInputMapping(directory) == INPUT_RESULT_OK && loadInputLibrary(directory, "") == INPUT_RESULT_OK;
}
