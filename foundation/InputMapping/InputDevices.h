// The device classes of the input-mapping library over the framework's first mouse, keyboard and
// pad: pad sticks, pad buttons (with the stick half-axes), keyboard keys, mouse axes and mouse
// buttons. Each names its inputs with a fixed table, the names the mapping files and the controls
// screen use.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "InputMapping.h"

class FWInputDevice;

class VorneGamePadAnalog : public Hardware {
public:
    VorneGamePadAnalog();
    void* read() override;
    Hardware* detect() override;
    bool equals(const Hardware& other) const override;
    std::string getName() const override;

    int32_t axisX = 0;
    int32_t axisY = 0;
    FWInputDevice* device = nullptr;
};

class VorneGamePadButtons : public Hardware {
public:
    VorneGamePadButtons();
    void* read() override;
    Hardware* detect() override;
    bool equals(const Hardware& other) const override;
    std::string getName() const override;

    int32_t index = 0;
    FWInputDevice* device = nullptr;
    bool stick = false;
};

class VorneKeyboard : public Hardware {
public:
    VorneKeyboard();
    void* read() override;
    Hardware* detect() override;
    bool equals(const Hardware& other) const override;
    std::string getName() const override;

    int32_t index = 0;
    FWInputDevice* device = nullptr;
};

class VorneMouseAnalog : public Hardware {
public:
    VorneMouseAnalog();
    void* read() override;
    Hardware* detect() override;
    bool equals(const Hardware& other) const override;
    std::string getName() const override;

    int32_t axisX = 0;
    int32_t axisY = 0;
    FWInputDevice* device = nullptr;
};

class VorneMouseButtons : public Hardware {
public:
    VorneMouseButtons();
    void* read() override;
    Hardware* detect() override;
    bool equals(const Hardware& other) const override;
    std::string getName() const override;

    int32_t index = 0;
    FWInputDevice* device = nullptr;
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
