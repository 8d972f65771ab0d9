// The script machine against Lua 5.4 on the same two loops: an arithmetic loop (s += i while
// i < n) and a call-heavy loop (i = inc(i) while i < n). Both rates are reported: loop iterations
// and executed virtual-machine instructions per second (Lua's counted once with a count hook).
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include <lua5.4/lauxlib.h>
#include <lua5.4/lua.h>
#include <lua5.4/lualib.h>

#include "ScriptAssembler.h"
#include "engine/core/PMemory.h"
#include "foundation/HIOStream.h"
#include "src/Script/Script.h"

namespace {

// The same number is written out in the script text and in both Lua chunks. Change them together,
// since the reported rates multiply by this constant.
constexpr int32_t kIterations = 1000000;

// Instructions per loop iteration of the two scripts below.
constexpr int64_t kArithmeticInstructions = 14;
// Eight instructions in the loop of "calls", from its first push_local to jump_if_true, plus the
// four in the body of "inc".
constexpr int64_t kCallInstructions = 8 + 4;

// Both loops test at the bottom, by subtracting the limit and asking for a negative result: 999999
// gives -1 and loops again, 1000000 gives 0 and falls through. The global "result" is declared
// first, which is why runMachine() reads global 0.
const char* kScript =
    "global result 0\n"
    "function arithmetic locals=2\n"
    "loop:\n"
    "    push_local 1\n    push_local 0\n    add\n    store_local 1\n"
    "    push_local 0\n    push 1\n    add\n    store_local 0\n"
    "    push_local 0\n    push.4 1000000\n    sub\n    lt_zero\n"
    "    jump_if_true loop\n"
    "    jump done\n"
    "done:\n"
    "    push_local 1\n    store_global result\n    return\nend\n"
    "function calls locals=1\n"
    "loop:\n"
    "    push_local 0\n    call_function inc\n    store_local 0\n"
    "    push_local 0\n    push.4 1000000\n    sub\n    lt_zero\n"
    "    jump_if_true loop\n"
    "    push_local 0\n    store_global result\n    return\nend\n"
    "function inc args=1\n"
    "    push_local 0\n    push 1\n    add\n    return_value\nend\n";

// Both machine benchmarks share one loaded script, and the library may call a benchmark function
// several times. After a failed load the flag stays false, so the next call tries again.
void loadScript()
{
    static bool loaded = false;
    if (loaded) return;
    const ScriptAssembly assembly = assembleScript(kScript);
    auto* block = static_cast<uint8_t*>(ZEMA::alignedMalloc16(assembly.bytes.size() + 1));
    std::memcpy(block, assembly.bytes.data(), assembly.bytes.size());
    HIOStream stream(block, static_cast<uint32_t>(assembly.bytes.size()), byteOrderLittle);
    // A failed assembly is not handed to the loader, because the && stops at assembly.ok.
    loaded = assembly.ok && Script::loadCommon(stream);
}

// One benchmark iteration starts a process and steps the machine until no process is left, so it
// covers a million loop iterations of the script. The script function has to return, or the inner
// loop does not end.
void runMachine(benchmark::State& state, const char* function, int64_t instructionsPerIteration)
{
    loadScript();
    for (auto _ : state) {
        Script::startProcessByName(function, false);
        // The loop outlasts one frame's instruction budget: it runs on over a few frames.
        while (Script::getProcessCount() > 0) Script::updateProcesses(1.0f / 30.0f);
        benchmark::DoNotOptimize(Script::getGlobal(0));
    }
    // Ten benchmark iterations count as ten million loop iterations; kIsRate then divides by the
    // measured time.
    state.counters["iterations/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kIterations, benchmark::Counter::kIsRate);
    state.counters["instructions/s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kIterations * instructionsPerIteration, benchmark::Counter::kIsRate);
}

// Kept at file scope because the hook's fixed signature leaves no room for a counter argument.
int64_t g_luaInstructions = 0;
void countInstruction(lua_State*, lua_Debug*) { ++g_luaInstructions; }

// Compiles the chunk once and keeps it in the registry. lua_call() consumes the function it calls,
// so each run pushes it again from there.
void runLua(benchmark::State& state, const char* chunk)
{
    lua_State* lua = luaL_newstate();
    luaL_openlibs(lua);
    if (luaL_loadstring(lua, chunk) != LUA_OK) {
        // The message is a string owned by the Lua state, so it is passed on before lua_close().
        state.SkipWithError(lua_tostring(lua, -1));
        lua_close(lua);
        return;
    }
    const int function = luaL_ref(lua, LUA_REGISTRYINDEX);
    // One counted run outside the timing gives Lua's instructions per run of the chunk.
    g_luaInstructions = 0;
    // A count of 1 calls the hook for each executed instruction.
    lua_sethook(lua, countInstruction, LUA_MASKCOUNT, 1);
    lua_rawgeti(lua, LUA_REGISTRYINDEX, function);
    lua_call(lua, 0, 1);
    lua_pop(lua, 1);
    // The hook comes off before the timed loop, which would otherwise pay for a callback per
    // instruction.
    lua_sethook(lua, nullptr, 0, 0);
    const int64_t instructionsPerRun = g_luaInstructions;
    for (auto _ : state) {
        lua_rawgeti(lua, LUA_REGISTRYINDEX, function);
        lua_call(lua, 0, 1);
        benchmark::DoNotOptimize(lua_tointeger(lua, -1));
        // Removes the result, so the Lua stack does not grow from run to run.
        lua_pop(lua, 1);
    }
    state.counters["iterations/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kIterations, benchmark::Counter::kIsRate);
    state.counters["instructions/s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * static_cast<double>(instructionsPerRun), benchmark::Counter::kIsRate);
    lua_close(lua);
}

void BM_MachineArithmeticLoop(benchmark::State& state) { runMachine(state, "arithmetic", kArithmeticInstructions); }
void BM_LuaArithmeticLoop(benchmark::State& state)
{
    runLua(state, "local i, s = 0, 0\nwhile i < 1000000 do s = s + i; i = i + 1 end\nreturn s");
}
void BM_MachineCallLoop(benchmark::State& state) { runMachine(state, "calls", kCallInstructions); }
void BM_LuaCallLoop(benchmark::State& state)
{
    // "inc" is a local, so calling it costs no lookup in the global table; the chunk creates the
    // closure anew in each run, once per million calls.
    runLua(state, "local function inc(x) return x + 1 end\nlocal i = 0\nwhile i < 1000000 do i = inc(i) end\nreturn i");
}

}  // namespace

BENCHMARK(BM_MachineArithmeticLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LuaArithmeticLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MachineCallLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LuaCallLoop)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
