// The input-mapping library: game inputs (named buttons and analog values that game code asks for)
// fed every frame from the hardware inputs mapped to them, the definition lists the mapping files
// fill, capture of a new hardware input for remapping, and the five XML files (InputMappingFiles.cpp).
// One library per program: all state is module-level.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

enum InputResultCode : int32_t {
    INPUT_RESULT_OK = 0,
    INPUT_RESULT_UNKNOWN = 1,
    INPUT_RESULT_CONTEXT_CONFLICT = 2,
    INPUT_RESULT_HARDWARE_NOT_FOUND = 3,
    INPUT_RESULT_HARDWARE_KIND_MISMATCH = 4,
    INPUT_RESULT_NULL_HARDWARE = 5,
    INPUT_RESULT_NULL_GAME_INPUT = 6,
    INPUT_RESULT_TYPE_MISMATCH = 7,
    INPUT_RESULT_NOT_MAPPED = 8,
    INPUT_RESULT_GAME_INPUT_EXISTS = 9,
    INPUT_RESULT_NOTHING_MAPPED = 10,
    INPUT_RESULT_EMPTY_HARDWARE_NAME = 11,
    INPUT_RESULT_HARDWARE_NAME_IN_USE = 12,
    INPUT_RESULT_INPUT_TYPE_IN_USE = 13,
    INPUT_RESULT_LOAD_FAILED = 14,
    INPUT_RESULT_SAVE_FAILED = 15,
    INPUT_RESULT_INVALID_FORMAT = 16,
};

class InputResult {
public:
    InputResult() = default;
    InputResult(int32_t code) { set(code); }   // NOLINT: results are built from codes everywhere
    // Codes above 16 become 1.
    void set(int32_t value) { code = value > INPUT_RESULT_INVALID_FORMAT ? INPUT_RESULT_UNKNOWN : value; }
    void setUnchecked(int32_t value) { code = value; }
    int32_t get() const { return code; }
    bool operator==(int32_t other) const { return code == other; }
    bool operator!=(int32_t other) const { return code != other; }

private:
    int32_t code = INPUT_RESULT_UNKNOWN;
};

const char* inputResultText(InputResult result);

struct InputContext {
    std::string Name;
    std::string Description;
    std::string describe() const;
};

struct HardwareType {
    std::string Name;
    std::string InputType;
    std::vector<std::string> OptionList;

    // 0 when absent, the same as the first option.
    uint32_t findOption(const std::string& name) const;
    // The index must be below the number of options.
    const std::string& getOption(uint32_t index) const { return OptionList[index]; }
    void setOptions(const std::vector<std::string>& options) { OptionList = options; }
    std::string describe() const;
};

class GameInput {
public:
    virtual ~GameInput() = default;
    // Takes the value blocks (malloc'd) and frees them.
    virtual void update(double frameTime, std::vector<void*>& values) = 0;

    std::string getName() const { return name; }
    std::string getDescription() const { return description; }
    std::string getType() const { return type; }
    InputContext getContext() const { return context; }
    void setName(const std::string& value) { name = value; }
    void setDescription(const std::string& value) { description = value; }
    void setContext(const InputContext& value) { context = value; }

protected:
    std::string name;
    std::string description;
    std::string type;
    InputContext context;
};

struct ButtonState {
    uint8_t down = 0;
    double heldTime = 0.0;
};

class GameInputButton : public GameInput {
public:
    GameInputButton() { type = "BUTTON"; }
    void update(double frameTime, std::vector<void*>& values) override;
    bool isDown() const;
    bool isPressed() const;
    bool isReleased() const;
    double getHeldTime() const;
    const std::vector<ButtonState>& getHistory() const { return history; }

private:
    std::vector<ButtonState> history;   // oldest first, at most 3
};

class GameInputAnalog : public GameInput {
public:
    GameInputAnalog() { type = "ANALOG"; }
    void update(double frameTime, std::vector<void*>& values) override;
    float getX() const { return x; }
    float getY() const { return y; }

private:
    float x = 0.0f;
    float y = 0.0f;
};

class Hardware {
public:
    Hardware() = default;
    virtual ~Hardware() = default;
    // A new malloc'd block: one byte for a BUTTON input, two floats (x, y) for an ANALOG input.
    virtual void* read() = 0;
    // Called on a device class's prototype: a new object for the one input active now, or null.
    virtual Hardware* detect() = 0;
    virtual bool equals(const Hardware& other) const { (void)other; return true; }
    virtual std::string getName() const = 0;

    const std::string& getInputType() const { return inputType; }
    const std::string& getTypeName() const { return typeName; }
    const std::string& getOption() const { return option; }

protected:
    std::string inputType;
    std::string typeName;
    std::string option;
};

class GameInputMapping {
public:
    explicit GameInputMapping(GameInput* input = nullptr) : gameInput(input) {}
    ~GameInputMapping();
    GameInputMapping(const GameInputMapping&) = delete;
    GameInputMapping& operator=(const GameInputMapping&) = delete;

    InputResult addHardware(Hardware* hardware);
    InputResult removeHardware(Hardware* hardware);
    void setGameInput(GameInput* input);
    GameInput* getGameInput() const { return gameInput; }
    std::vector<Hardware*> getHardware() const { return hardware; }
    void update(double frameTime);

private:
    GameInput* gameInput;
    std::vector<Hardware*> hardware;
};

using GameInputFactory = GameInput* (*)();
using HardwareFactory = Hardware* (*)(const std::string& inputName);
// A whole file as a new zero-terminated buffer, or null. The library releases it through the
// function set with setInputFileFree.
using InputFileLoader = void* (*)(const char* path);
using InputFileFree = void (*)(void* buffer);

// ---- registration and creation ----
InputResult registerGameInputType(const std::string& typeName, GameInputFactory factory);
GameInput* createGameInput(const std::string& typeName);
InputResult registerHardwareType(const std::string& typeName, HardwareFactory factory);
Hardware* createHardware(const std::string& typeName, const std::string& inputName);
Hardware* detectHardware();

// ---- definition lists ----
uint32_t addInputType(const std::string& name);
std::string getInputType(uint32_t index);
uint32_t getInputTypeCount();
std::string describeInputTypes();
uint32_t addContext(const InputContext& context);
InputContext getContext(uint32_t index);
std::string describeContexts();
void clearContexts();
uint32_t addHardwareType(const HardwareType& type);
uint32_t findHardwareType(const std::string& name);
// The index must be below getHardwareTypeCount.
HardwareType getHardwareType(uint32_t index);
uint32_t getHardwareTypeCount();
std::string describeHardwareTypes();
void clearHardwareTypes();

// ---- mappings ----
InputResult addGameInput(GameInput* input);
GameInput* findGameInput(const std::string& name);
InputResult getMappedHardware(GameInput* input, std::vector<Hardware*>& out);
InputResult mapHardware(GameInput* input, Hardware* hardware, bool skipCheck, bool replace);
InputResult checkMappingConflicts(GameInput* input, Hardware* hardware, bool replace);
InputResult unmapHardware(GameInput* input, Hardware* hardware);
uint32_t getMappingCount();
GameInput* getMappedGameInput(uint32_t index);   // null past the end
void updateInputLibrary(double frameTime);
void clearInputLibrary();

// What the last update saw.
bool padButtonActive();
bool keyboardActive();
bool otherDeviceActive();

// ---- files (InputMappingFiles.cpp) ----
InputResult setDefaultFileLoader(InputFileLoader loader);
InputResult setMappingFileLoader(InputFileLoader loader);
// How buffers of the installed loaders are released (free() when none is set).
void setInputFileFree(InputFileFree release);
std::string resolveInputFilePath(const std::string& primary, const std::string& fallback, const std::string& file);
InputResult loadInputLibrary(const std::string& primary, const std::string& fallback);
InputResult loadInputTypes(const std::string& primary, const std::string& fallback);
InputResult loadContexts(const std::string& primary, const std::string& fallback);
InputResult loadHardwareTypes(const std::string& primary, const std::string& fallback);
InputResult loadGameInputs(const std::string& primary, const std::string& fallback);
InputResult loadInputMapping(const std::string& primary, const std::string& fallback);
InputResult saveInputMapping(const std::string& directory);
