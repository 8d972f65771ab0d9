// The device classes of the input-mapping library over the framework's first mouse, keyboard and
// pad: pad sticks, pad buttons (with the stick half-axes), keyboard keys, mouse axes and mouse
// buttons. Each names its inputs with a fixed table, the names the mapping files and the controls
// screen use.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "InputMapping.h"

class FWInputDevice;

// A two-axis input of one device: a pad stick, the pointer or the wheel. Equal to another of the
// same class on the same axes.
class AxisHardware : public Hardware {
public:
    void* read() override;
    bool equals(const Hardware& other) const override;

    int32_t axisX = 0;
    int32_t axisY = 0;
    FWInputDevice* device = nullptr;

protected:
    AxisHardware(int32_t deviceKind, const char* hardwareTypeName);
    // The stick or pointer pair that is off centre now, set on `fresh` (owned by the caller), or null.
    Hardware* detectInto(AxisHardware* fresh) const;
};

// A button-like input of one device by its number. Equal to another of the same class with the
// same number.
class IndexHardware : public Hardware {
public:
    bool equals(const Hardware& other) const override;

    int32_t index = 0;
    FWInputDevice* device = nullptr;

protected:
    IndexHardware(int32_t deviceKind, const char* hardwareTypeName);
};

class VorneGamePadAnalog final : public AxisHardware {
public:
    VorneGamePadAnalog();
    Hardware* detect() override;
    std::string getName() const override;
};

class VorneGamePadButtons final : public IndexHardware {
public:
    VorneGamePadButtons();
    void* read() override;
    Hardware* detect() override;
    std::string getName() const override;

    bool stick = false;
};

class VorneKeyboard final : public IndexHardware {
public:
    VorneKeyboard();
    void* read() override;
    Hardware* detect() override;
    std::string getName() const override;
};

class VorneMouseAnalog final : public AxisHardware {
public:
    VorneMouseAnalog();
    Hardware* detect() override;
    std::string getName() const override;
};

class VorneMouseButtons final : public IndexHardware {
public:
    VorneMouseButtons();
    void* read() override;
    Hardware* detect() override;
    std::string getName() const override;
};

Hardware* createVorneGamePadAnalog(const std::string& name);
Hardware* createVorneGamePadButtons(const std::string& name);
Hardware* createVorneKeyboard(const std::string& name);
Hardware* createVorneMouseAnalog(const std::string& name);
Hardware* createVorneMouseButtons(const std::string& name);

// Name tables; a name or number not in a table gives "" / 0 / (255, 255) / false.
std::string gamePadStickName(int32_t axisX, int32_t axisY);
std::pair<int32_t, int32_t> gamePadStickAxes(const std::string& name);
std::string mouseAnalogName(int32_t axisX, int32_t axisY);
std::pair<int32_t, int32_t> mouseAnalogAxes(const std::string& name);
std::string gamePadButtonName(int32_t index);
int32_t gamePadButtonIndex(const std::string& name);
bool gamePadButtonIsStick(const std::string& name);
std::string keyboardKeyName(int32_t index);
int32_t keyboardKeyIndex(const std::string& name);
std::string mouseButtonName(int32_t index);
int32_t mouseButtonIndex(const std::string& name);

// The names of each table in table order (the option lists of the hardware types file).
std::vector<std::string> gamePadStickNames();
std::vector<std::string> gamePadButtonNames();
std::vector<std::string> keyboardKeyNames();
std::vector<std::string> mouseAnalogNames();
std::vector<std::string> mouseButtonNames();
