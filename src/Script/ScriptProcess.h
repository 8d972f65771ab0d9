// One co-operative script process: a small stack machine running compiled script code until the
// code waits, stops for the frame or ends. Processes come from a pool of 16 (Script.h).
//
// Script files are data: every stack access, frame index and jump target is checked, and a process
// that breaks a bound is reported and ended; the game goes on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum ScriptOpcode : uint8_t {
    OP_NOP = 0,
    OP_RETURN = 1,
    OP_STORE_LOCAL = 2,
    OP_PUSH_LOCAL = 3,
    OP_STORE_GLOBAL = 4,
    OP_PUSH_GLOBAL = 5,
    OP_PUSH_CONST = 6,
    OP_DROP = 7,
    OP_RETURN_VALUE = 8,
    OP_CALL_COMMAND = 9,
    OP_CALL_FUNCTION = 10,
    OP_ADD = 32,
    OP_SUB = 33,
    OP_MUL = 34,
    OP_DIV = 35,
    OP_MOD = 36,
    OP_NEG = 37,
    OP_NOT = 38,
    OP_JUMP_IF_FALSE = 48,
    OP_JUMP_IF_TRUE = 49,
    OP_LE_ZERO = 50,
    OP_GE_ZERO = 51,
    OP_LT_ZERO = 52,
    OP_GT_ZERO = 53,
    OP_JUMP = 54,
    OP_AND_THEN = 55,
    OP_OR_ELSE = 56,
    OP_WAIT_NEXT = 57,
    OP_PUSH_STRING = 58,
    OP_SKIP_DATA = 63,
};

// The instruction byte: opcode in the low 6 bits, operand size code in the top 2 (0, 1, 2 or 4 bytes).
constexpr uint8_t SCRIPT_OPCODE_MASK = 0x3F;
constexpr int32_t SCRIPT_OPERAND_SHIFT = 6;

constexpr int32_t SCRIPT_VALUE_STACK_SIZE = 128;
constexpr int32_t SCRIPT_MAX_CALL_DEPTH = 16;
constexpr int32_t SCRIPT_PROCESS_COUNT = 16;
// Seconds per tick of a timed wait (kept as the float the scripts were timed with).
constexpr float SCRIPT_TICK_SECONDS = 0.033333338f;

class ScriptProcess {
public:
    // One active call: where to resume in which function, and the caller's frame.
    struct CallRecord {
        int32_t function;
        uint32_t returnPc;
        int32_t frameBase;
    };

    bool mapChangeStarted = false;
    int32_t mapChangeArguments[4] = {0, 0, 0, 0};   // last argument first
    int32_t previousMap = 0;
    int32_t startFunction = -1;

    int32_t valueStack[SCRIPT_VALUE_STACK_SIZE] = {};
    int32_t top = 0;                                // next free word of valueStack
    CallRecord callStack[SCRIPT_MAX_CALL_DEPTH] = {};
    int32_t callDepth = 0;                          // active calls (the first function included)
    int32_t function = -1;                          // function whose code pc points into
    uint32_t pc = 0;                                // offset of the next instruction byte
    int32_t frameBase = 0;                          // first word of the current frame

    bool running = false;
    bool waiting = false;
    int32_t waitArgument = 0;
    int32_t waitCommand = -1;
    bool paused = false;
    bool restoresMapHud = false;
    float waitTimer = 0.0f;
    std::vector<std::string> strings;

    int32_t transitionReset = 0;
    int32_t transitionBookendA = 0;
    int32_t transitionBookendB = 0;
    int32_t transitionMap = 0;
    int32_t popupKind = 0;
    int32_t transitionCampaign = 0;
    int32_t transitionMusic = 0;
    int32_t sequenceStep = 0;

    // Begins at the function: remembers it, calls it, marks the process running and unpaused.
    // A function that takes arguments cannot start a process (its frame would lie below the stack);
    // that, and a bad index, is reported and leaves the process not running.
    void start(int32_t function, bool restoresMapHud);
    // Enters the function with the top `argCount` words as its arguments and zeroed locals above.
    // Returns false (after ending the process through fail()) when a bound is broken.
    bool callFunction(int32_t function);
    bool returnFromFunction();
    // Polls an active wait or executes one instruction; false stops the process for this frame.
    bool step(float frameTime);
    // Steps until a step returns false, or until the frame's instruction budget is spent.
    void run(float frameTime);

    // Stack helpers for the built-in commands. pop() on an empty frame reports and ends the process
    // and answers 0; check `running` (or failed()) where that matters.
    int32_t pop();
    void push(int32_t value);
    // Pops a string index and copies that string ("" for an index outside the table).
    std::string popString();
    void clearStrings() { strings.clear(); }
    // Reports the fault, ends the process (it is released at the end of the frame) and answers false.
    bool fail(const char* message, int32_t value);
    bool failed() const { return m_failed; }

    // Returns the record to its fresh state (free in the pool).
    void reset();

private:
    // Size of the current function's frame (arguments and locals).
    int32_t frameSize() const;
    // Runs the plain instructions (stack, arithmetic, tests, jumps) of the current function without
    // leaving it; stops in front of the first instruction that needs step() (calls, returns,
    // commands, strings, anything that would break a bound).
    // `budget` counts down the instructions it runs.
    void runPlain(int32_t& budget);

    bool m_failed = false;
};
