/*
 * Changes which device input drives a game input, and turns input and action names into glyphs and
 * GUI key codes. A capture checks a detected input against the device mask and hands it to rebind.
 * The new binding lives in the input library until saveUserInputMapping writes it to the user
 * directory. The glyph and key lookups read two shared maps, so buildInputGlyphTables has to run
 * before them, and the locale strings have to be loaded before that.
 */
#include "InputRemapping.h"

#include <map>
#include <vector>

#include "GameInputs.h"
#include "InputActionNames.h"
#include "foundation/Locale/ILocale.h"

namespace {

constexpr int32_t kGlyphNone = 45;
constexpr int32_t kGlyphUnknown = 63;

// Before the build functions run, both maps are empty: getInputNameGlyph then gives 45 for an
// empty name and 63 for others, and getActionGuiKey gives -1.
std::map<std::string, int32_t> g_glyphs;
std::map<std::string, int32_t> g_guiKeys;

// Keyboard and mouse count as one family, so a captured mouse button can take the place of a key.
// The analog types belong to neither family and cannot be captured.
bool isKeyboardOrMouse(const Hardware* hardware)
{
    return hardware->getTypeName() == "VorneMouseButtons" || hardware->getTypeName() == "VorneKeyboard";
}

bool isPad(const Hardware* hardware) { return hardware->getTypeName() == "VorneGamePadButtons"; }

// Replaces the first binding of the same device family, then maps the captured input, taking it
// away from any other game input of the same context.
void rebind(GameInput* input, Hardware* captured, bool (*sameFamily)(const Hardware*))
{
    // Only the first match goes. A game input with two pad bindings, such as a D-pad direction and
    // a stick direction, keeps the second one.
    std::vector<Hardware*> mapped;
    getMappedHardware(input, mapped);
    for (Hardware* stored : mapped) {
        if (sameFamily(stored)) {
            unmapHardware(input, stored);
            break;
        }
    }
    // The captured object is deleted here only when mapping fails, so the caller must not use or
    // delete it after this call.
    if (mapHardware(input, captured, false, true) != INPUT_RESULT_OK) delete captured;
}

std::string bindingName(const std::string& gameInputName, bool (*family)(const Hardware*))
{
    GameInput* input = findGameInput(gameInputName);
    if (!input || input->getType() != "BUTTON") return {};
    std::vector<Hardware*> mapped;
    getMappedHardware(input, mapped);
    for (const Hardware* stored : mapped)
        if (family(stored)) return stored->getName();
    return {};
}

int32_t localizedGlyph(int32_t id)
{
    // The glyph has to be exactly one UTF-16 unit. A missing string is empty and a placeholder
    // such as "#848" has four units, so both give 63.
    const std::u16string text = Locale::getString(0, id);
    return text.size() == 1 ? static_cast<int32_t>(text[0]) : kGlyphUnknown;
}

} // namespace

InputResult saveUserInputMapping() { return saveInputMapping(USER_INPUT_SETTINGS_DIRECTORY); }

InputResult reloadGameInputMappings()
{
    InputResult result = loadInputLibrary(USER_INPUT_SETTINGS_DIRECTORY, DEFAULT_INPUT_SETTINGS_DIRECTORY);
    // If the load that starts from the user directory fails, the defaults are loaded alone, and
    // the result of that second load is what the caller gets.
    if (result != INPUT_RESULT_OK) result = loadInputLibrary(DEFAULT_INPUT_SETTINGS_DIRECTORY, "");
    return result;
}

InputResult resetInputMappingToDefaults()
{
    const InputResult result = loadInputLibrary(DEFAULT_INPUT_SETTINGS_DIRECTORY, "");
    // Stopping here leaves the player's saved files as they are when the defaults cannot be
    // loaded.
    if (result != INPUT_RESULT_OK) return result;
    return saveInputMapping(USER_INPUT_SETTINGS_DIRECTORY);
}

bool captureGameInputBinding(int32_t deviceMask, const std::string& gameInputName)
{
    // Wait until the confirm input that started the capture has been let go.
    for (const char* confirm : {"LeftSelect", "MenuOkContinue"})
        if (isGameInputDown(confirm) && !isGameInputPressed(confirm)) return false;
    GameInput* input = findGameInput(gameInputName);
    if (!input || input->getType() != "BUTTON") return false;
    // The detected object belongs to this function from here on: it is either passed to rebind or
    // deleted below when the mask or its type does not fit.
    Hardware* captured = detectHardware();
    if (!captured) return false;
    if ((deviceMask & (CAPTURE_KEYBOARD | CAPTURE_MOUSE)) && isKeyboardOrMouse(captured)) {
        rebind(input, captured, &isKeyboardOrMouse);
        return true;
    }
    if ((deviceMask & CAPTURE_PAD) && isPad(captured)) {
        rebind(input, captured, &isPad);
        return true;
    }
    delete captured;
    return false;
}

std::string getKeyboardMouseBindingName(const std::string& gameInputName)
{
    return bindingName(gameInputName, &isKeyboardOrMouse);
}

std::string getPadBindingName(const std::string& gameInputName) { return bindingName(gameInputName, &isPad); }

void buildHardwareGlyphTable()
{
    g_glyphs["NONE"] = kGlyphNone;
    g_glyphs["UNKNOWN"] = kGlyphUnknown;
    static const struct {
        const char* name;
        int32_t stringId;
    } localized[] = {
        {"Start", 848},       {"Cross/A", 793},       {"Circle/B", 794},       {"Triangle/Y", 795},
        {"Square/X", 796},    {"L1/LeftBumper", 849}, {"R1/RightBumper", 850}, {"L2/LeftTrigger", 812},
        {"R2/RightTrigger", 811}, {"Select/Back", 804}, {"DPad Up", 805},      {"DPad Left", 806},
        {"DPad Down", 807},   {"DPad Right", 808},    {"Escape", 829},         {"Shift", 830},
        {"Space", 831},       {"Enter", 832},         {"Control", 833},        {"Alt", 834},
        {"Down", 836},        {"Up", 837},            {"Left", 838},           {"Right", 839},
        {"Grave", 840},       {"Tab", 841},           {"Delete", 842},         {"Backspace", 843},
        {"F1", 813},          {"F2", 814},            {"F3", 815},             {"F4", 816},
        {"F5", 817},          {"F6", 818},            {"F7", 819},             {"F8", 820},
        {"F9", 821},          {"F10", 822},           {"F11", 823},            {"F12", 824},
    };
    // The strings are read once, at build time. After another language is loaded the map keeps the
    // old glyphs until it is built again, which overwrites the entries in place.
    for (const auto& entry : localized) g_glyphs[entry.name] = localizedGlyph(entry.stringId);
    static const struct {
        const char* name;
        int32_t glyph;
    } punctuation[] = {
        {"Minus", 45},     {"Equals", 61},    {"LeftBracket", 40}, {"RightBracket", 41}, {"Backslash", 92},
        {"Semicolon", 59}, {"Apostrophe", 39}, {"Comma", 44},      {"Period", 46},
    };
    for (const auto& entry : punctuation) g_glyphs[entry.name] = entry.glyph;
    // Letters and digits are stored under their own character code: "A" gives 65 and "0" gives 48.
    for (char c = 'A'; c <= 'Z'; ++c) g_glyphs[std::string(1, c)] = c;
    for (char c = '0'; c <= '9'; ++c) g_glyphs[std::string(1, c)] = c;
}

void buildActionGuiKeyTable()
{
    g_guiKeys["UNKNOWN"] = -1;
    static const struct {
        int32_t action;
        int32_t number;
    } rows[] = {
        {8, 0},   {9, 1},   {13, 2},  {12, 3},  {1, 4},   {0, 5},   {2, 6},   {3, 7},   {7, 16},  {6, 17},
        {5, 18},  {4, 19},  {10, 20}, {11, 21}, {20, 22}, {19, 23}, {21, 24}, {22, 25}, {23, 26}, {24, 27},
        {25, 28}, {26, 29}, {31, 30}, {32, 31}, {34, 33}, {35, 34}, {36, 35}, {37, 36}, {38, 37}, {39, 38},
        {40, 39}, {41, 40}, {42, 41}, {43, 42},
    };
    // Rows pair an index in the action name list with a GUI number, so reordering that list means
    // changing the rows too. Row {20, 22} makes action 20 answer 255 + 22 = 277.
    for (const auto& row : rows) g_guiKeys[inputActionNameAt(row.action)] = row.number;
}

void buildInputGlyphTables()
{
    buildHardwareGlyphTable();
    buildActionGuiKeyTable();
}

int32_t getInputNameGlyph(const std::string& inputName)
{
    auto it = g_glyphs.find(inputName.empty() ? "NONE" : inputName);
    if (it != g_glyphs.end()) return it->second;
    return inputName.empty() ? kGlyphNone : kGlyphUnknown;
}

int32_t getActionGuiKey(const std::string& actionName)
{
    auto it = g_guiKeys.find(actionName);
    // "UNKNOWN" is stored as -1, which would come out as 255 - 1 = 254, so it is caught before the
    // sum.
    if (it == g_guiKeys.end() || actionName == "UNKNOWN") return -1;
    return 255 + it->second;
}
