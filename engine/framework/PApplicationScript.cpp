#include "PApplicationScript.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <string>
#include <vector>

#include "PApplication.h"
#include "engine/core/PMemory.h"
#include "engine/core/PPlatform.h"
#include "engine/d3d9/PCoreD3DRenderInterface.h"
#include "engine/scene/PStream.h"

namespace {

constexpr uint32_t kBmpHeaderSize = 54;

bool isSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// ---- commands ----------------------------------------------------------------------------------------------

bool renderFrame(PApplication* application, const char* argument)
{
    ZEMA::beginScratchFrame();
    const bool rendered = application->render();
    if (argument && argument[0]) application->saveScreenshot(argument);
    return rendered;
}

// Scripted frames run without the input update of a live frame, so the game's actions keep what the
// last press's update showed them. A press therefore owes one more update once the states have had
// a frame to see it: then the key or button is let go, the actions see the release and the GUI
// gets its button-up (a click), and the next press of the same key is a new press.
bool g_releaseOwed = false;
double g_lastUpdateTime = 0.0;

// An update of a press or its release. It sees the script's time since the previous such update as
// its frame time, as a live frame's update would: what the game times between two inputs (a held
// key's repeat, the gap between two direction presses) then runs on the script's clock.
bool scriptedUpdate(PApplication* application)
{
    const double frameDelta = application->frameDelta;
    application->frameDelta = application->elapsedTime - g_lastUpdateTime;
    if (application->frameDelta < 0.0) application->frameDelta = 0.0;
    g_lastUpdateTime = application->elapsedTime;
    const bool result = application->update();
    application->frameDelta = frameDelta;
    return result;
}

bool animate(PApplication* application, const char* argument)
{
    float seconds = 0.0f;
    std::sscanf(argument, "%f", &seconds);
    application->frameDelta = seconds;
    application->elapsedTime += seconds;
    ZEMA::PTimer::setScriptTime(application->elapsedTime);
    const bool result = application->frame();
    if (g_releaseOwed) {
        g_releaseOwed = false;
        scriptedUpdate(application);
        releasePressLatches();
    }
    return result;
}

// Keys without a character of their own, written "<Name>": '<' alone presses no key, so this
// takes nothing from the one-character form.
struct NamedKey {
    const char* name;
    int32_t inputIndex;
    unsigned char character;   // 0 for keys without one
};
constexpr NamedKey kNamedKeys[] = {
    {"<Left>", 89, 0},   {"<Right>", 90, 0},  {"<Up>", 91, 0},       {"<Down>", 92, 0},
    {"<Enter>", 75, 13}, {"<Escape>", 62, 27}, {"<Tab>", 77, 9},      {"<Backspace>", 76, 8},
    {"<Space>", 78, ' '},
};

bool keypress(PApplication* application, const char* argument)
{
    FWInputDevice* keyboard = application->keyboards[0];
    if (!keyboard) return false;
    // The character's byte, unsigned: a signed index would reach in front of the table.
    auto code = static_cast<unsigned char>(argument[0]);
    int32_t inputIndex = code < 128 ? asciiToInputIndex(code) : 0;
    bool hasCharacter = true;
    if (code == '<') {
        for (const NamedKey& key : kNamedKeys) {
            if (strcasecmp(argument, key.name) != 0) continue;
            code = key.character;
            hasCharacter = code != 0;
            inputIndex = key.inputIndex;
            break;
        }
    }
    if (hasCharacter) keyboard->changeLatched[code] = true;
    // The game reads its actions from the device's keys, not from the latched characters.
    keyboard->latchPress(inputIndex);
    const bool result = scriptedUpdate(application);
    if (hasCharacter) keyboard->changeLatched[code] = false;
    releasePressLatches();
    g_releaseOwed = true;
    return result;
}

bool mousepress(PApplication* application, const char* argument)
{
    // "x,y" presses the left button there, "x,y,right" the right one.
    int x = 0, y = 0;
    char button[16] = {};
    std::sscanf(argument, "%d,%d,%15[a-z]", &x, &y, button);
    const bool right = std::strcmp(button, "right") == 0;
    const int32_t latched = right ? 2 : 0;   // the application's buttons: left, middle, right
    application->mouseLatched[latched] = true;
    application->inputActivity = true;
    if (application->mouse) application->mouse->latchPress(right ? 11 : 10);
    // Every mouse the program reads (the application's and the input mapping's) shows the pointer there.
    for (int32_t i = 0; FWInputDevice* mouse = getInputDevice(FW_DEVICE_MOUSE, i); ++i) mouse->placePointer(x, y);
    if (application->mouse) application->mouse->placePointer(x, y);
    application->mouseX = x;
    application->mouseY = y;
    application->mouseMoveX = 0;
    application->mouseMoveY = 0;
    const bool result = scriptedUpdate(application);
    application->mouseLatched[latched] = false;
    releasePressLatches();
    g_releaseOwed = true;
    return result;
}

struct NamedCondition {
    std::string name;
    PApplicationScript::Condition condition;
};

std::vector<NamedCondition>& conditions()
{
    static std::vector<NamedCondition> list;
    return list;
}

// Two programs playing one online match run at their own speeds: a fixed count of frames cannot say
// when the other has answered, so a script waits for the game's own state instead. Each pass plays
// one frame and asks for the same command again, so the application's own loop (its window
// messages, a termination request) runs between the frames of a wait.
bool g_repeatCommand = false;
int g_framesWaited = 0;
int g_framesWithoutTime = 0;
PApplicationScript::StallReport g_stallReport = nullptr;
PApplicationScript::OtherMachineWait g_otherMachineWait = nullptr;

bool waitUntil(PApplication* application, const char* argument)
{
    char name[64] = {};
    int frames = 6000;
    std::sscanf(argument, "%63[^,],%d", name, &frames);
    PApplicationScript::Condition condition = nullptr;
    for (const NamedCondition& entry : conditions())
        if (strcasecmp(entry.name.c_str(), name) == 0) condition = entry.condition;
    if (!condition) {
        std::fprintf(stderr, "Playback: WaitUntil(%s): no such condition.\n", argument);
        return false;
    }
    if (condition()) {
        if (g_framesWaited > 0)
            std::fprintf(stderr, "Playback: %s held after %d frames, %d of them without time.\n", name, g_framesWaited,
                         g_framesWithoutTime);
        g_framesWaited = 0;
        g_framesWithoutTime = 0;
        return true;
    }
    if (g_framesWaited >= frames) {
        std::fprintf(stderr, "Playback: WaitUntil(%s) gave up after %d frames.\n", argument, frames);
        if (g_stallReport) g_stallReport(name);
        g_framesWaited = 0;
        g_framesWithoutTime = 0;
        return false;
    }
    if (g_framesWaited == 0) std::fprintf(stderr, "Playback: waiting until %s.\n", argument);
    ++g_framesWaited;
    g_repeatCommand = true;
    // The game still turns (the network is read, the states step), but while only another machine
    // can move it on, no time passes: the script's clock stays the script's own.
    const bool otherMachine = g_otherMachineWait && g_otherMachineWait();
    if (otherMachine) ++g_framesWithoutTime;
    return animate(application, otherMachine ? "0" : "0.02") && renderFrame(application, "");
}

bool nothing(PApplication*, const char*) { return true; }

bool quit(PApplication* application, const char*)
{
    application->stopped = true;
    return true;
}

// ---- hooks -------------------------------------------------------------------------------------------------

PApplicationScriptProxy* createProxy(PApplication* application, const char* fileName)
{
    return new PApplicationScriptProxy(application, fileName);
}
bool proxyHasScript(PApplicationScriptProxy* proxy) { return proxy && proxy->hasScript(); }
bool proxyRunNextCommand(PApplicationScriptProxy* proxy) { return proxy && proxy->runNextCommand(); }
void destroyProxy(PApplicationScriptProxy* proxy) { delete proxy; }

void putLittleEndian16(uint8_t* out, uint16_t value)
{
    out[0] = static_cast<uint8_t>(value);
    out[1] = static_cast<uint8_t>(value >> 8);
}

void putLittleEndian32(uint8_t* out, uint32_t value)
{
    for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

PApplicationScriptHooks& PApplicationScriptHooks::installed()
{
    static PApplicationScriptHooks hooks = [] {
        PApplicationScriptHooks h;
        h.create = &createProxy;
        h.hasScript = &proxyHasScript;
        h.runNextCommand = &proxyRunNextCommand;
        h.destroy = &destroyProxy;
        return h;
    }();
    return hooks;
}

// ---- the script text ---------------------------------------------------------------------------------------

PApplicationScriptBuffer::~PApplicationScriptBuffer() { ZEMA::alignedFree(m_data); }

bool PApplicationScriptBuffer::read(const char* fileName)
{
    if (!fileName) return false;
    ZEMA::PFileStream* stream = ZEMA::PFileStream::create(fileName, nullptr, true);
    if (!stream) return false;
    if (stream->isOpen()) {
        uint32_t size = 0;
        // The extra zero byte keeps every name and argument a terminated string.
        if (void* data = stream->readAll(&size, true)) {
            m_data = static_cast<char*>(data);
            m_size = size > 0 ? size - 1 : 0;
            m_cursor = 0;
        }
        stream->close();
    }
    delete stream;
    return m_data != nullptr;
}

// ---- the command table -------------------------------------------------------------------------------------

void PApplicationScript::registerCommand(const char* name, Handler handler)
{
    if (m_commands.size() == m_commands.capacity()) m_commands.reserve(m_commands.empty() ? 16 : m_commands.size() * 2);
    Command command{handler, {}};
    std::snprintf(command.name, sizeof command.name, "%s", name);
    m_commands.push_back(command);
}

PApplicationScript::Handler PApplicationScript::findCommand(const char* name) const
{
    for (const Command& command : m_commands)
        if (strcasecmp(command.name, name) == 0) return command.handler;
    return nullptr;
}

PApplicationScriptProxy::PApplicationScriptProxy(PApplication* application, const char* fileName)
    : m_application(application)
{
    g_releaseOwed = false;
    g_lastUpdateTime = application ? application->elapsedTime : 0.0;
    if (read(fileName)) {
        ZEMA::PTimer::setScriptTime(application ? application->elapsedTime : 0.0);
        ZEMA::PTimer::followScript(true);
    }
    registerCommand("RenderFrame", &renderFrame);
    registerCommand("Animate", &animate);
    registerCommand("Keypress", &keypress);
    registerCommand("Mousepress", &mousepress);
    registerCommand("StartFrame", &nothing);
    registerCommand("CollectProfile", &nothing);
    registerCommand("Quit", &quit);
    registerCommand("WaitUntil", &waitUntil);
}

PApplicationScriptProxy::~PApplicationScriptProxy()
{
    if (hasScript()) ZEMA::PTimer::followScript(false);
}

void PApplicationScript::registerStallReport(StallReport report) { g_stallReport = report; }

void PApplicationScript::registerOtherMachineWait(OtherMachineWait query) { g_otherMachineWait = query; }

void PApplicationScript::registerCondition(const char* name, Condition condition)
{
    if (!name || !condition) return;
    for (NamedCondition& entry : conditions())
        if (strcasecmp(entry.name.c_str(), name) == 0) {
            entry.condition = condition;
            return;
        }
    conditions().push_back({name, condition});
}

bool PApplicationScriptProxy::runNextCommand()
{
    if (!m_data) return false;
    while (m_cursor < m_size && isSpace(m_data[m_cursor])) ++m_cursor;
    if (m_cursor >= m_size) return false;

    const uint32_t start = m_cursor;
    const void* open = std::memchr(m_data + start, '(', m_size - start);
    const void* close = std::memchr(m_data + start, ')', m_size - start);
    if (!open || !close) return false;
    const auto openAt = static_cast<uint32_t>(static_cast<const char*>(open) - m_data);
    const auto closeAt = static_cast<uint32_t>(static_cast<const char*>(close) - m_data);

    m_cursor = closeAt;
    while (m_cursor < m_size && !isSpace(m_data[m_cursor])) ++m_cursor;
    if (!(start < openAt && openAt < closeAt && closeAt < m_cursor)) return false;
    m_data[openAt] = '\0';
    m_data[closeAt] = '\0';

    logPlace(start, openAt);
    const Handler handler = findCommand(m_data + start);
    g_repeatCommand = false;
    const bool result = handler && handler(m_application, m_data + openAt + 1);
    if (g_repeatCommand) {
        // The same command once more at the next pass: its text as it was read.
        g_repeatCommand = false;
        m_data[openAt] = '(';
        m_data[closeAt] = ')';
        m_cursor = start;
    }
    return result;
}

void PApplicationScriptProxy::logPlace(uint32_t start, uint32_t openAt)
{
    for (; m_lineCursor < start; ++m_lineCursor)
        if (m_data[m_lineCursor] == '\n') ++m_line;
    const double now = FWTimer::machineNow();
    if (m_lastPlaceLog < 0.0) m_lastPlaceLog = now;
    if (now - m_lastPlaceLog < PLACE_INTERVAL) return;
    m_lastPlaceLog = now;
    std::fprintf(stderr, "Playback: at line %u: %s(%s), %.2f s of the script played.\n", m_line, m_data + start,
                 m_data + openAt + 1, m_application ? m_application->elapsedTime : 0.0);
}

// ---- screenshots -------------------------------------------------------------------------------------------

bool isScreenshotPathAllowed(const char* fileName)
{
    if (!fileName || !fileName[0]) return false;
    std::string path(fileName);
    for (char& c : path)
        if (c == '\\') c = '/';
    if (path[0] == '/' || path.find(':') != std::string::npos) return false;
    size_t begin = 0;
    while (begin <= path.size()) {
        const size_t end = path.find('/', begin);
        const std::string part = path.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
        if (part == "..") return false;
        if (end == std::string::npos) break;
        begin = end + 1;
    }
    return path.back() != '/';
}

// The render interface hands the frame over as rows of red, green, blue bytes, bottom row first,
// `pitch` bytes apart. A BMP wants blue, green, red with every row padded to four bytes, and its
// size fields filled, or strict readers refuse it.
int32_t PApplication::saveScreenshot(const char* fileName)
{
    if (!fileName || !fileName[0] || !renderInterface) return ZEMA::P_OK;
    if (!isScreenshotPathAllowed(fileName)) return ZEMA::P_ERR_INVALID_ARGUMENT;
    uint32_t width = 0, height = 0, pitch = 0;
    ZEMA::PResult result = renderInterface->getFrameSize(&width, &height, &pitch);
    if (result != ZEMA::P_OK) return result;
    // The copy is always of the whole back buffer, whose size the reported frame size (the
    // viewport's, or a bound target's) need not match; sized by the frame alone, a smaller viewport
    // would let the copy run past the block.
    if (const auto* record = static_cast<const ZEMA::PCoreD3DDeviceRecord*>(windowHandleLocation)) {
        const D3DPRESENT_PARAMETERS& parameters = record->presentParameters;
        if (record->device && parameters.BackBufferWidth != 0 && parameters.BackBufferHeight != 0) {
            width = parameters.BackBufferWidth;
            height = parameters.BackBufferHeight;
            pitch = width * 3;
        }
    }
    if (width == 0 || height == 0 || pitch < width * 3 || width > 0x7FFFFFFFu / 3 || height > 0x7FFFFFFFu / pitch)
        return ZEMA::P_ERR_INVALID_ARGUMENT;

    auto* frame = static_cast<uint8_t*>(ZEMA::alignedMalloc16(static_cast<size_t>(pitch) * height));
    if (!frame) return ZEMA::P_ERR_OUT_OF_MEMORY;
    result = renderInterface->readFrame(frame);
    if (result != ZEMA::P_OK) {
        ZEMA::alignedFree(frame);
        return result;
    }

    const uint32_t rowBytes = (width * 3 + 3) & ~3u;
    const size_t imageBytes = static_cast<size_t>(rowBytes) * height;
    const size_t fileBytes = kBmpHeaderSize + imageBytes;
    auto* file = static_cast<uint8_t*>(ZEMA::alignedMalloc16(fileBytes));
    if (!file || fileBytes > 0xFFFFFFFFu) {
        ZEMA::alignedFree(frame);
        ZEMA::alignedFree(file);
        return ZEMA::P_ERR_OUT_OF_MEMORY;
    }
    std::memset(file, 0, fileBytes);
    file[0] = 'B';
    file[1] = 'M';
    putLittleEndian32(file + 2, static_cast<uint32_t>(fileBytes));
    putLittleEndian32(file + 10, kBmpHeaderSize);
    putLittleEndian32(file + 14, 40);
    putLittleEndian32(file + 18, width);
    putLittleEndian32(file + 22, height);   // positive: bottom row first, as the frame comes
    putLittleEndian16(file + 26, 1);
    putLittleEndian16(file + 28, 24);
    putLittleEndian32(file + 34, static_cast<uint32_t>(imageBytes));
    for (uint32_t row = 0; row < height; ++row) {
        const uint8_t* in = frame + static_cast<size_t>(row) * pitch;
        uint8_t* out = file + kBmpHeaderSize + static_cast<size_t>(row) * rowBytes;
        for (uint32_t x = 0; x < width; ++x) {
            out[x * 3 + 0] = in[x * 3 + 2];
            out[x * 3 + 1] = in[x * 3 + 1];
            out[x * 3 + 2] = in[x * 3 + 0];
        }
    }
    ZEMA::alignedFree(frame);

    std::string path(fileName);
    for (char& c : path)
        if (c == '\\') c = '/';
    ZEMA::PFileStream* stream = ZEMA::PFileStream::create(path.c_str(), nullptr, false);
    if (!stream || !stream->isOpen()) {
        result = ZEMA::P_ERR_FILE_NOT_FOUND;
    } else {
        const bool written = stream->write(file, static_cast<uint32_t>(fileBytes));
        const bool closed = stream->close();
        result = written && closed ? ZEMA::P_OK : ZEMA::P_ERR_SYSTEM;
    }
    delete stream;
    ZEMA::alignedFree(file);
    return result;
}
