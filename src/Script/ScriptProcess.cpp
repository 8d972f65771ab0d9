/*
 * Executes compiled scripts for one process, spread over frames. start() enters a function on an
 * empty stack, and each run() carries on from pc until a step stops the frame, a wait is still
 * pending or the instruction budget is spent. runPlain() handles simple opcodes, calls and returns
 * from pre-decoded instructions and hands the rest to step(), which decodes raw bytes, polls waits
 * and reports faults. Both share one value stack, where a frame holds arguments, then locals, then
 * temporaries. A fault goes through fail(), which empties the call stack so that execution ends.
 */
#include "ScriptProcess.h"

#include <climits>

#include "Script.h"
#include "ScriptCommands.h"
#include "foundation/Util.h"

// The old contents of valueStack and callStack may stay, since top and callDepth decide which
// entries count and callFunction() zeroes locals. m_failed is cleared only here, so a failed
// process must pass through reset() before start(); otherwise step() would stop the frame after
// each command.
void ScriptProcess::reset()
{
    mapChangeStarted = false;
    for (int32_t& a : mapChangeArguments) a = 0;
    previousMap = 0;
    startFunction = -1;
    top = 0;
    callDepth = 0;
    function = -1;
    pc = 0;
    frameBase = 0;
    running = false;
    waiting = false;
    waitArgument = 0;
    waitCommand = -1;
    paused = false;
    restoresMapHud = false;
    waitTimer = 0.0f;
    strings.clear();
    transitionReset = transitionBookendA = transitionBookendB = transitionMap = 0;
    popupKind = transitionCampaign = transitionMusic = sequenceStep = 0;
    m_failed = false;
}

// Answers false in every case, so a caller can report and leave in one return statement. The
// logged pc has already passed the opcode byte when an instruction faults in step(). Zeroing
// callDepth makes the next step() stop at once.
bool ScriptProcess::fail(const char* message, int32_t value)
{
    logAssert("script process within bounds", __FILE__, Script::getFunctionName(startFunction), __LINE__,
              "%s (%d) in function %d at %u", message, value, function, pc);
    m_failed = true;
    running = false;
    waiting = false;
    waitCommand = -1;
    callDepth = 0;
    return false;
}

// Expects a fresh process: top and callDepth are not set here, so leftovers would become part of
// the new run.
void ScriptProcess::start(int32_t startAt, bool restoresHud)
{
    // Set before the checks because fail() names this function in its report.
    startFunction = startAt;
    const ScriptFunction* f = Script::getFunction(startAt);
    if (f && f->argCount != 0) {
        fail("A started function must take no arguments", startAt);
        return;
    }
    // A bad index skips the argument test above and is reported by callFunction(), before running
    // is raised.
    if (!callFunction(startAt)) return;
    running = true;
    paused = false;
    restoresMapHud = restoresHud;
}

int32_t ScriptProcess::frameSize() const
{
    const ScriptFunction* f = callDepth > 0 ? Script::getFunction(function) : nullptr;
    return f ? f->argCount + f->localCount : 0;
}

// The arguments stay where the caller pushed them and become the first words of the new frame.
// With a caller frame of 3 words at 0 and top at 5, a callee with 2 arguments and 1 local gets
// frameBase 3, its local at word 5 and top 6. The bounds are tested before any state changes.
bool ScriptProcess::callFunction(int32_t callee)
{
    const ScriptFunction* f = Script::getFunction(callee);
    if (!f) return fail("Function index out of bounds", callee);
    if (callDepth >= SCRIPT_MAX_CALL_DEPTH) return fail("Call stack overflow", callDepth);
    // Arguments are the caller's temporaries, never its own frame.
    if (top - f->argCount < frameBase + frameSize()) return fail("Arguments missing from the value stack", f->argCount);
    if (top + f->localCount > SCRIPT_VALUE_STACK_SIZE) return fail("Value stack overflow", top + f->localCount);
    // pc must already stand behind the call instruction, as it is the place to resume.
    callStack[callDepth++] = CallRecord{function, pc, frameBase};
    function = callee;
    pc = 0;
    frameBase = top - f->argCount;
    for (int32_t i = 0; i < f->localCount; ++i) valueStack[top++] = 0;
    return true;
}

// Lowering top to frameBase drops arguments, locals and leftover temporaries together, so a return
// value has to be popped before this call and pushed after it. When the outermost function
// returns, callDepth becomes 0 and the next step() clears running.
bool ScriptProcess::returnFromFunction()
{
    if (callDepth <= 0) return fail("Return without a call", 0);
    top = frameBase;
    const CallRecord& record = callStack[--callDepth];
    function = record.function;
    pc = record.returnPc;
    frameBase = record.frameBase;
    return true;
}

int32_t ScriptProcess::pop()
{
    if (top <= frameBase + frameSize() || top <= 0) {
        fail("Value stack underflow", top);
        return 0;
    }
    return valueStack[--top];
}

void ScriptProcess::push(int32_t value)
{
    if (top >= SCRIPT_VALUE_STACK_SIZE) {
        fail("Value stack overflow", top);
        return;
    }
    valueStack[top++] = value;
}

std::string ScriptProcess::popString()
{
    const int32_t index = pop();
    if (index < 0 || static_cast<size_t>(index) >= strings.size()) return std::string();
    return strings[static_cast<size_t>(index)];
}

bool ScriptProcess::step(float frameTime)
{
    if (callDepth == 0) {
        running = false;
        return false;
    }
    // OP_WAIT_NEXT raises waiting alone, so code keeps running until a command number is stored as
    // well. A command without a poll function does not hold the process either.
    if (waiting && waitCommand >= 0) {
        const ScriptCommandInfo* info = getScriptCommand(waitCommand);
        if (info && info->poll) {
            switch (info->poll(*this, frameTime)) {
            case ScriptWaitResult::Pending:
                return false;
            case ScriptWaitResult::Stop:
                return false;
            // A finished wait costs no extra frame: the next instruction runs in this same step.
            case ScriptWaitResult::Done:
                waitCommand = -1;
                waiting = false;
                break;
            }
            // The poll receives the whole process and may have ended it.
            if (!running) return false;
        }
    }

    const ScriptFunction* f = Script::getFunction(function);
    if (!f || !f->code) return fail("Function no longer loaded", function);
    const uint8_t* code = f->code;
    const uint32_t size = f->codeSize;
    if (pc >= size) return fail("Ran past the end of the function", static_cast<int32_t>(pc));

    // The byte 0x46, for example, has size code 1 and opcode 6 (OP_PUSH_CONST); a following byte
    // 0xFF makes the operand -1.
    const uint8_t instruction = code[pc++];
    const uint8_t opcode = instruction & SCRIPT_OPCODE_MASK;
    int32_t operand = 0;
    switch (instruction >> SCRIPT_OPERAND_SHIFT) {
    case 0:
        break;
    case 1:
        if (pc + 1 > size) return fail("Operand past the end of the function", static_cast<int32_t>(pc));
        operand = static_cast<int8_t>(code[pc]);
        pc += 1;
        break;
    case 2:
        if (pc + 2 > size) return fail("Operand past the end of the function", static_cast<int32_t>(pc));
        // Low byte first; the 16-bit cast brings back the sign, so the bytes FE FF give -2.
        operand = static_cast<int16_t>(code[pc] | (code[pc + 1] << 8));
        pc += 2;
        break;
    default:
        if (pc + 4 > size) return fail("Operand past the end of the function", static_cast<int32_t>(pc));
        operand = static_cast<int32_t>(static_cast<uint32_t>(code[pc]) | (static_cast<uint32_t>(code[pc + 1]) << 8) |
                                       (static_cast<uint32_t>(code[pc + 2]) << 16) |
                                       (static_cast<uint32_t>(code[pc + 3]) << 24));
        pc += 4;
        break;
    }

    // Relative jumps land behind the operand plus the operand, inside the function.
    auto jump = [&]() -> bool {
        // An instruction at 10 with a 1-byte operand leaves pc at 12, so operand -2 jumps back to
        // itself and -12 to the start. A target equal to size is accepted here and fails at the
        // next step() as running past the end.
        const int64_t target = static_cast<int64_t>(pc) + operand;
        if (target < 0 || target > static_cast<int64_t>(size)) return fail("Jump target outside the function", operand);
        pc = static_cast<uint32_t>(target);
        return true;
    };
    const int32_t frameSize = f->argCount + f->localCount;
    auto frameWord = [&](int32_t k) -> int32_t* {
        if (k < 0 || k >= frameSize || frameBase + k >= SCRIPT_VALUE_STACK_SIZE) {
            fail("Frame word out of bounds", k);
            return nullptr;
        }
        return &valueStack[frameBase + k];
    };
    // Both operands must lie among the current frame's temporaries.
    auto popTwo = [&](int32_t& a, int32_t& b) -> bool {
        // Tested for both words before either is taken. The later push is b, so pushing 7 and then
        // 2 before OP_SUB gives 5.
        if (top - 2 < frameBase + frameSize || top < 2) return fail("Value stack underflow", top);
        b = valueStack[--top];
        a = valueStack[--top];
        return true;
    };

    // Unlike pop(), this keeps an underflow apart from a genuine 0.
    auto popOne = [&](int32_t& v) -> bool {
        if (top <= frameBase + frameSize) return fail("Value stack underflow", top);
        v = valueStack[--top];
        return true;
    };
    auto pushOne = [&](int32_t v) -> bool {
        if (top >= SCRIPT_VALUE_STACK_SIZE) return fail("Value stack overflow", top);
        valueStack[top++] = v;
        return true;
    };

    int32_t a = 0, b = 0;
    switch (opcode) {
    case OP_NOP:
        return true;
    case OP_RETURN:
        return returnFromFunction();
    case OP_STORE_LOCAL: {
        int32_t* word = frameWord(operand);
        if (!word || !popOne(a)) return false;
        *word = a;
        return true;
    }
    case OP_PUSH_LOCAL: {
        const int32_t* word = frameWord(operand);
        return word && pushOne(*word);
    }
    case OP_STORE_GLOBAL:
        if (!popOne(a)) return false;
        Script::setGlobal(operand, a);
        return true;
    case OP_PUSH_GLOBAL:
        return pushOne(Script::getGlobal(operand));
    case OP_PUSH_CONST:
        return pushOne(operand);
    case OP_DROP:
        return popOne(a);
    case OP_RETURN_VALUE:
        // The value is taken first because the return discards the callee's whole frame; it then
        // lands where the first argument stood, or the first local if there were none.
        return popOne(a) && returnFromFunction() && pushOne(a);
    case OP_CALL_COMMAND: {
        const ScriptCommandInfo* info = getScriptCommand(operand);
        if (!info) return true;   // an unknown command does nothing
        // A command that answers false stops the frame, and the next run() resumes behind it.
        // m_failed is tested too because a pop() inside the command may have failed while the
        // command still answered true.
        const bool goOn = info->run(*this);
        return goOn && !m_failed;
    }
    case OP_CALL_FUNCTION:
        return callFunction(operand);
    case OP_ADD:
        // Unsigned arithmetic wraps, where signed overflow would be undefined: INT_MAX plus 1
        // becomes INT_MIN.
        return popTwo(a, b) && pushOne(static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)));
    case OP_SUB:
        return popTwo(a, b) && pushOne(static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)));
    case OP_MUL:
        return popTwo(a, b) && pushOne(static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b)));
    case OP_DIV:
    case OP_MOD:
        if (!popTwo(a, b)) return false;
        if (b == 0) return fail("Division by zero", a);
        // This quotient does not fit in 32 bits and the division is undefined in C++, for the
        // remainder as well.
        if (a == INT_MIN && b == -1) return fail("Quotient out of range", a);
        return pushOne(opcode == OP_DIV ? a / b : a % b);
    case OP_NEG:
        return popOne(a) && pushOne(static_cast<int32_t>(0u - static_cast<uint32_t>(a)));
    case OP_NOT:
        return popOne(a) && pushOne(a == 0 ? 1 : 0);
    case OP_JUMP_IF_FALSE:
        // The target is checked only when the jump is taken.
        return popOne(a) && (a != 0 || jump());
    case OP_JUMP_IF_TRUE:
        return popOne(a) && (a == 0 || jump());
    case OP_LE_ZERO:
        return popOne(a) && pushOne(a <= 0 ? 1 : 0);
    case OP_GE_ZERO:
        return popOne(a) && pushOne(a >= 0 ? 1 : 0);
    case OP_LT_ZERO:
        return popOne(a) && pushOne(a < 0 ? 1 : 0);
    case OP_GT_ZERO:
        return popOne(a) && pushOne(a > 0 ? 1 : 0);
    case OP_JUMP:
        return jump();
    // Short-circuit "and": a zero skips the right-hand side and is pushed back as the result,
    // while a nonzero value is dropped so that the right-hand side supplies it.
    case OP_AND_THEN:
        return popOne(a) && (a != 0 || (jump() && pushOne(0)));
    // The mirror case keeps the deciding value itself, so 5 stays 5 and does not become 1.
    case OP_OR_ELSE:
        return popOne(a) && (a == 0 || (jump() && pushOne(a)));
    case OP_WAIT_NEXT:
        waiting = true;
        return true;
    case OP_PUSH_STRING: {
        // The operand is the length of the text stored inline behind it, with no terminator
        // needed. Each execution adds a new table entry, even for the same literal, until the
        // table is cleared.
        if (operand < 0 || pc + static_cast<uint32_t>(operand) > size) return fail("String past the end of the function", operand);
        strings.emplace_back(reinterpret_cast<const char*>(code + pc), static_cast<size_t>(operand));
        pc += static_cast<uint32_t>(operand);
        return pushOne(static_cast<int32_t>(strings.size() - 1));
    }
    case OP_SKIP_DATA: {
        // With pc 10, operand 4 and a 0 at offset 10, the walk goes to 13; a 5 there ends it at
        // 14, but a 1 there carries it to 16. A negative operand skips nothing.
        const int64_t end = static_cast<int64_t>(pc) + operand;
        if (end > static_cast<int64_t>(size)) return fail("Data block past the end of the function", operand);
        uint32_t position = pc;
        // Bytes 0 and 1 begin 3-byte items; the walk ends on the first item boundary at or behind the end.
        while (static_cast<int64_t>(position) < end) position += code[position] <= 1 ? 3u : 1u;
        pc = position;
        return true;
    }
    default:
        return true;   // an opcode missing from the table does nothing
    }
}

// Works on local copies of pc, top and the budget, which must be written back before anything else
// uses the process. No case changes them before its checks pass, so step() can repeat a refused
// instruction from the start and report the fault.
void ScriptProcess::runPlain(int32_t& budget)
{
    const ScriptFunction* f = nullptr;
    const ScriptDecoded* decoded = nullptr;
    uint32_t size = 0;
    int32_t frameEnd = 0, frameWords = 0;
    int32_t* frame = nullptr;
    int32_t* const stack = valueStack;
    uint32_t at = pc;
    int32_t sp = top;
    // A local count (the budget itself may alias the value stack for the optimiser).
    int32_t left = budget;

    // The current function's code and frame, after a call or a return.
    auto enter = [&]() -> bool {
        f = Script::getFunction(function);
        // Without a decoded form the members are left as they are, and step() interprets the raw
        // code instead.
        if (!f || !f->decoded) return false;
        decoded = f->decoded;
        size = f->codeSize;
        frameWords = f->argCount + f->localCount;
        frameEnd = frameBase + frameWords;
        frame = valueStack + frameBase;
        at = pc;
        sp = top;
        return true;
    };
    if (!enter()) return;

    for (;;) {
        // The count drops before the instruction runs, so a budget of 10 allows at most 9
        // instructions here.
        if (at >= size || --left <= 0) break;
        // The table is indexed by byte offset, just like pc, so both interpreters can take over
        // from each other at any instruction.
        const ScriptDecoded& d = decoded[at];
        const int32_t operand = d.operand;
        uint32_t next = d.next;
        // Jump targets: behind the operand plus the operand, inside the function.
        auto targetInside = [&]() {
            const int64_t target = static_cast<int64_t>(next) + operand;
            return target >= 0 && target <= static_cast<int64_t>(size);
        };
        switch (d.opcode) {
        case OP_NOP:
            break;
        case OP_STORE_LOCAL:
            if (operand < 0 || operand >= frameWords || sp <= frameEnd) goto leave;
            frame[operand] = stack[--sp];
            break;
        case OP_PUSH_LOCAL:
            if (operand < 0 || operand >= frameWords || sp >= SCRIPT_VALUE_STACK_SIZE) goto leave;
            stack[sp++] = frame[operand];
            break;
        case OP_PUSH_CONST:
            if (sp >= SCRIPT_VALUE_STACK_SIZE) goto leave;
            stack[sp++] = operand;
            break;
        case OP_DROP:
            if (sp <= frameEnd) goto leave;
            --sp;
            break;
        case OP_ADD:
            // The result replaces the left operand in place: with 7 and 2 at words 3 and 4 and sp
            // 5, OP_SUB leaves 5 at word 3 and sp 4.
            if (sp - 2 < frameEnd) goto leave;
            --sp;
            stack[sp - 1] = static_cast<int32_t>(static_cast<uint32_t>(stack[sp - 1]) + static_cast<uint32_t>(stack[sp]));
            break;
        case OP_SUB:
            if (sp - 2 < frameEnd) goto leave;
            --sp;
            stack[sp - 1] = static_cast<int32_t>(static_cast<uint32_t>(stack[sp - 1]) - static_cast<uint32_t>(stack[sp]));
            break;
        case OP_MUL:
            if (sp - 2 < frameEnd) goto leave;
            --sp;
            stack[sp - 1] = static_cast<int32_t>(static_cast<uint32_t>(stack[sp - 1]) * static_cast<uint32_t>(stack[sp]));
            break;
        case OP_NEG:
            if (sp <= frameEnd) goto leave;
            stack[sp - 1] = static_cast<int32_t>(0u - static_cast<uint32_t>(stack[sp - 1]));
            break;
        case OP_NOT:
            if (sp <= frameEnd) goto leave;
            stack[sp - 1] = stack[sp - 1] == 0;
            break;
        case OP_LE_ZERO:
            if (sp <= frameEnd) goto leave;
            stack[sp - 1] = stack[sp - 1] <= 0;
            break;
        case OP_GE_ZERO:
            if (sp <= frameEnd) goto leave;
            stack[sp - 1] = stack[sp - 1] >= 0;
            break;
        case OP_LT_ZERO:
            if (sp <= frameEnd) goto leave;
            stack[sp - 1] = stack[sp - 1] < 0;
            break;
        case OP_GT_ZERO:
            if (sp <= frameEnd) goto leave;
            stack[sp - 1] = stack[sp - 1] > 0;
            break;
        case OP_JUMP:
            if (!targetInside()) goto leave;
            // A negative operand works through unsigned wrap-around: 12 plus -12 gives 0.
            next += static_cast<uint32_t>(operand);
            break;
        case OP_JUMP_IF_FALSE:
            // A bad target leaves the loop even if the jump would not be taken; step() then fails
            // only when it is.
            if (sp <= frameEnd || !targetInside()) goto leave;
            if (stack[--sp] == 0) next += static_cast<uint32_t>(operand);
            break;
        case OP_JUMP_IF_TRUE:
            if (sp <= frameEnd || !targetInside()) goto leave;
            if (stack[--sp] != 0) next += static_cast<uint32_t>(operand);
            break;
        case OP_WAIT_NEXT:
            waiting = true;
            break;
        case OP_CALL_FUNCTION:
            // callFunction() reads pc and top and changes them, and enter() loads them again. The
            // budget is saved too, since a failure returns without passing the leave label.
            pc = next;
            top = sp;
            budget = left;
            if (!callFunction(operand) || !enter()) return;
            continue;
        case OP_RETURN:
            pc = next;
            top = sp;
            budget = left;
            // At depth 0 no function is left to enter; step() then ends the process.
            if (!returnFromFunction() || callDepth == 0 || !enter()) return;
            continue;
        case OP_RETURN_VALUE: {
            if (sp <= frameEnd) goto leave;
            const int32_t value = stack[--sp];
            pc = next;
            top = sp;
            budget = left;
            if (!returnFromFunction()) return;
            push(value);
            if (m_failed || callDepth == 0 || !enter()) return;
            continue;
        }
        default:
            goto leave;
        }
        at = next;
    }
leave:
    // at still points to the instruction that was not run.
    pc = at;
    top = sp;
    budget = left;
}

void ScriptProcess::run(float frameTime)
{
    // A script that loops without waiting uses up this budget and goes on from the same pc at the
    // next run().
    int32_t budget = Script::getFrameInstructionBudget();
    for (;;) {
        // Plain instructions run in a tight loop; everything else, and every wait, goes through step().
        if (callDepth > 0 && !(waiting && waitCommand >= 0)) runPlain(budget);
        if (budget <= 0 || !step(frameTime)) return;
        --budget;
    }
}
