// Scripted playback: with "@file" as the first program argument, each application step runs the
// next command of a text script (render a frame to an image file, advance time, press a key or a
// mouse button, quit) instead of a live frame, for repeatable input-free runs.
//
// Script text: commands one after another, separated by white space, each written
// Name(argument); no comments, no quoting. Names are matched without regard to case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class PApplication;
class PApplicationScriptProxy;

// How the framework application reaches scripted playback.
struct PApplicationScriptHooks {
    // A proxy for the script file (null when none could be made).
    PApplicationScriptProxy* (*create)(PApplication* application, const char* fileName) = nullptr;
    bool (*hasScript)(PApplicationScriptProxy* proxy) = nullptr;
    bool (*runNextCommand)(PApplicationScriptProxy* proxy) = nullptr;
    void (*destroy)(PApplicationScriptProxy* proxy) = nullptr;

    // Filled with the playback below.
    static PApplicationScriptHooks& installed();
};

// The script text, read whole; data is null when the file could not be read.
class PApplicationScriptBuffer {
public:
    virtual ~PApplicationScriptBuffer();

protected:
    bool read(const char* fileName);

    char* m_data = nullptr;       // engine block, one zero byte past the text
    uint32_t m_size = 0;
    uint32_t m_cursor = 0;
};

// The command table.
class PApplicationScript : public PApplicationScriptBuffer {
public:
    using Handler = bool (*)(PApplication* application, const char* argument);
    static constexpr size_t NAME_CAPACITY = 60;   // up to 59 characters and the terminator

    ~PApplicationScript() override = default;
    void registerCommand(const char* name, Handler handler);
    // A state of the game a script may wait for: WaitUntil(<name>) or WaitUntil(<name>,<frames>)
    // plays a frame of 20 ms (Animate(0.02) RenderFrame()) at each pass until the condition holds
    // (a frame without time while the game only waits for another machine, see below),
    // at most <frames> of them (default 6000); a wait that runs out, or names no registered
    // condition, fails the command. The game registers its conditions; a later registration of a
    // name replaces it.
    using Condition = bool (*)();
    static void registerCondition(const char* name, Condition condition);
    // Told when a wait runs out, before the command fails: the game logs the state it was in.
    using StallReport = void (*)(const char* condition);
    static void registerStallReport(StallReport report);
    // Whether the game can only go on once another machine is heard from, with nothing of its own
    // that needs time meanwhile. A wait's frame then takes no time (Animate(0) RenderFrame()): how
    // long the other machine takes decides how many such frames there are, so they must not show in
    // the script's later frames. The game registers it; a later registration replaces it.
    using OtherMachineWait = bool (*)();
    static void registerOtherMachineWait(OtherMachineWait query);
    // The first command whose name matches, ignoring case; null for none.
    Handler findCommand(const char* name) const;

protected:
    struct Command {
        Handler handler;
        char name[NAME_CAPACITY];
    };
    std::vector<Command> m_commands;
};

class PApplicationScriptProxy : public PApplicationScript {
public:
    // Reads the script and registers RenderFrame, Animate, Keypress, Mousepress, StartFrame,
    // CollectProfile and Quit. While a proxy with a script lives, the engine's clock is the script's:
    // it stands still between two Animate commands.
    PApplicationScriptProxy(PApplication* application, const char* fileName);
    ~PApplicationScriptProxy() override;

    bool hasScript() const { return m_data != nullptr; }
    // Parses and runs the next command; false at the end of the script, for a malformed or unknown
    // command, and when the command fails. Every PLACE_INTERVAL seconds of the machine's clock it
    // logs where the play is ("Playback: at line <n>: <command> ..."), so a play stopped from outside
    // (a road's time limit) can be read from its log.
    bool runNextCommand();
    static constexpr double PLACE_INTERVAL = 5.0;

private:
    void logPlace(uint32_t start, uint32_t openAt);

    PApplication* m_application;
    uint32_t m_line = 1;           // the line of the script at m_lineCursor (from 1)
    uint32_t m_lineCursor = 0;
    double m_lastPlaceLog = -1.0;   // machine seconds; negative before the first command
};

// Whether a screenshot may be written under this name: a relative path inside the working folder
// (no "..", no absolute path, no drive or scheme).
bool isScreenshotPathAllowed(const char* fileName);
