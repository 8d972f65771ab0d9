// What the frame benchmarks share: a data folder of their own, the shader builder's programs
// written as the application loads them, and the application's fixed HUD camera.
#pragma once

#include <benchmark/benchmark.h>
#include <sched.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ShaderBuilder.h"
#include "engine/core/PDatabase.h"
#include "engine/scene/PCameraNode.h"
#include "raster/raster.h"

namespace framebench {

inline void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A temporary folder, made the working folder while the benchmark runs.
class DataFolder {
public:
    explicit DataFolder(const std::string& prefix)
        : previous_(std::filesystem::current_path()),
          folder_(std::filesystem::temp_directory_path() / (prefix + std::to_string(getpid())))
    {
        std::filesystem::create_directories(folder_);
        std::filesystem::current_path(folder_);
    }
    ~DataFolder()
    {
        std::filesystem::current_path(previous_);
        std::filesystem::remove_all(folder_);
    }

private:
    std::filesystem::path previous_, folder_;
};

// The shader builder's programs (source and object code) under res/shaders_win32; false when one
// does not assemble.
inline bool writeBuilderPrograms(std::initializer_list<const char*> names)
{
    for (const char* name : names) {
        std::ifstream in(std::string(TW_SOURCE_DIR) + "/tools/shader_builder/src/" + name + ".asm");
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        std::string error;
        const std::vector<uint8_t> code = shaderbuilder::assemble(text, &error);
        if (code.empty()) return false;
        const bool vertex = std::string(name).find("vert") != std::string::npos;
        writeBytes(std::string("res/shaders_win32/") + name + ".cg", std::vector<uint8_t>(text.begin(), text.end()));
        writeBytes(std::string("res/shaders_win32/") + name + (vertex ? ".cgvpo" : ".cgfpo"), code);
    }
    return true;
}

// The frame benchmarks' arguments: draw threads and screen height (16:9), every pairing.
inline void threadsAndSizes(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"threads", "height"});
    for (int64_t height : {720, 1080, 2160})
        for (int64_t threads : {1, 2, 4, 8}) b->Args({threads, height});
}

inline uint32_t widthOf(int64_t height) { return static_cast<uint32_t>(height * 16 / 9); }

// Whole-process CPU time, the kernel's part of it, and context switches per frame, beside the
// wall time: Google Benchmark's own CPU column counts the calling thread only, not the draw
// threads. The kernel's part is what waking and waiting costs (the drawing runs in user space).
class ProcessMeter {
public:
    struct Sample {
        double cpu = 0.0, kernel = 0.0, switches = 0.0;   // seconds, seconds, count
        Sample operator-(const Sample& o) const { return {cpu - o.cpu, kernel - o.kernel, switches - o.switches}; }
        Sample& operator+=(const Sample& o)
        {
            cpu += o.cpu, kernel += o.kernel, switches += o.switches;
            return *this;
        }
    };

    ProcessMeter() : start_(sample()) {}

    // Process CPU time, kernel time and context switches so far.
    static Sample sample()
    {
        Sample s;
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        s.cpu = static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        s.kernel = static_cast<double>(usage.ru_stime.tv_sec) + 1e-6 * static_cast<double>(usage.ru_stime.tv_usec);
        s.switches = static_cast<double>(usage.ru_nvcsw + usage.ru_nivcsw);
        return s;
    }

    void report(benchmark::State& state) const
    {
        const Sample d = sample() - start_;
        const double frames = state.iterations() ? static_cast<double>(state.iterations()) : 1.0;
        state.counters["cpu_ms"] = 1000.0 * d.cpu / frames;
        state.counters["sys_ms"] = 1000.0 * d.kernel / frames;
        state.counters["csw"] = d.switches / frames;
    }

private:
    Sample start_;
};

// The calling thread's wall time in a frame's two phases: recording (the application's and
// the engine's submission, and the device's vertex stage, set-up and binning of every draw) and
// handing over (Device::finishDrawingLater, as Present does: it waits for the frame before to be
// drawn, taking its share of the tiles still to draw, and hands this one to the pool's threads,
// which draw it while the next is recorded). On one thread the frame is drawn in the hand-over.
class PhaseClock {
public:
    template <typename Record, typename Draw>
    void time(Record&& record, Draw&& draw)
    {
        const auto t0 = std::chrono::steady_clock::now();
        record();
        const auto t1 = std::chrono::steady_clock::now();
        draw();
        const auto t2 = std::chrono::steady_clock::now();
        if (!counting_) return;
        record_ += std::chrono::duration<double>(t1 - t0).count();
        draw_ += std::chrono::duration<double>(t2 - t1).count();
        ++frames_;
    }
    // Only frames timed between start and report count.
    void start() { counting_ = true; }
    void report(benchmark::State& state)
    {
        counting_ = false;
        const double frames = frames_ ? static_cast<double>(frames_) : 1.0;
        state.counters["record_ms"] = 1000.0 * record_ / frames;
        state.counters["draw_ms"] = 1000.0 * draw_ / frames;
    }

private:
    bool counting_ = false;
    double record_ = 0.0, draw_ = 0.0;
    int64_t frames_ = 0;
};

// The processors the calling thread may run on.
inline std::vector<int> allowedProcessors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cpus;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        for (int c = 0; c < CPU_SETSIZE; ++c)
            if (CPU_ISSET(c, &set)) cpus.push_back(c);
    return cpus;
}

// Keeps the calling thread, and the threads it starts from now on, on `cpus`.
inline void runOn(const std::vector<int>& cpus)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int c : cpus) CPU_SET(c, &set);
    sched_setaffinity(0, sizeof set, &set);
}

// Frames on `threads` draw threads against the same frames on one, in alternating runs within one
// process, so that both meet the same load on a shared machine: the shared frames' whole-process
// CPU time, context switches and wall time over the lone ones' ("shared / alone"). A run is a few
// frames after an unmeasured one on its thread count (the pool's threads are started anew when the
// count changes), from the moment nothing is left to draw until its last frame is drawn (`drain`),
// so that a frame drawn while the next is recorded counts in full. A busy machine makes single
// frames' times scatter by a tenth and more, so the runs go on (up to 400 pairs) until the measured
// frames took two seconds and every processor had its turn.
//
// Both sides of a pair run on the same processors: the shared run's threads on a group of
// `threads` processors, the lone run on one of that group, each processor alone in turn. On a
// virtual machine whose processors share their cores with other tenants' work, one processor may
// draw the same frame nearly twice as slowly as another; a lone frame left where the scheduler puts
// it may run on a fast one while a shared frame uses them all. "alone_slowest/fastest" tells how far
// apart the processors were in the lone runs (1 on a machine whose cores run alike). Leaves the
// pool on `threads`, free to run anywhere.
template <typename Frame, typename Drain>
void reportSharedOverAlone(benchmark::State& state, unsigned threads, Frame&& frame, Drain&& drain)
{
    if (threads < 2) return;
    const std::vector<int> cpus = allowedProcessors();
    const size_t count = cpus.size();
    const int leastRounds = static_cast<int>(std::clamp<size_t>(count, 8, 400));
    constexpr int kMostRounds = 400, kFramesPerRun = 4;
    constexpr double kSeconds = 2.0;
    ProcessMeter::Sample used[2];
    double wall[2] = {};
    std::vector<double> aloneCpu(count, 0.0);
    std::vector<int> aloneRuns(count, 0);
    int rounds = 0;
    while (rounds < leastRounds || (rounds < kMostRounds && wall[0] + wall[1] < kSeconds)) {
        // This round's lone processor and the group of `threads` around it.
        const size_t alone = count ? static_cast<size_t>(rounds) % count : 0;
        std::vector<int> group;
        if (threads >= count) group = cpus;
        else
            for (size_t i = 0, first = alone / threads * threads; i < threads; ++i)
                group.push_back(cpus[(first + i) % count]);
        for (int k = 0; k < 2; ++k) {
            if (count) {
                d3d9sw::raster::setThreadCount(1u);   // the pool's threads start on the new group
                runOn(k ? std::vector<int>{cpus[alone]} : group);
            }
            d3d9sw::raster::setThreadCount(k ? 1u : threads);
            frame();
            drain();
            const ProcessMeter::Sample s0 = ProcessMeter::sample();
            const auto t0 = std::chrono::steady_clock::now();
            for (int f = 0; f < kFramesPerRun; ++f) frame();
            drain();
            const auto t1 = std::chrono::steady_clock::now();
            const ProcessMeter::Sample run = ProcessMeter::sample() - s0;
            used[k] += run;
            wall[k] += std::chrono::duration<double>(t1 - t0).count();
            if (k && count) {
                aloneCpu[alone] += run.cpu;
                ++aloneRuns[alone];
            }
        }
        ++rounds;
    }
    // Back on every processor, the pool's threads started anew there.
    d3d9sw::raster::setThreadCount(1u);
    if (count) runOn(cpus);
    d3d9sw::raster::setThreadCount(threads);
    double slowest = 0.0, fastest = 0.0;
    for (size_t c = 0; c < count; ++c) {
        if (!aloneRuns[c]) continue;
        const double perRun = aloneCpu[c] / aloneRuns[c];
        slowest = std::max(slowest, perRun);
        fastest = fastest > 0.0 ? std::min(fastest, perRun) : perRun;
    }
    const double frames = rounds * kFramesPerRun;
    state.counters["cpu_shared/alone"] = used[0].cpu / used[1].cpu;
    // The same without the kernel's part: the drawing's own growth, waking and waiting aside.
    state.counters["user_shared/alone"] = (used[0].cpu - used[0].kernel) / (used[1].cpu - used[1].kernel);
    state.counters["wall_shared/alone"] = wall[0] / wall[1];
    state.counters["sys_ms_shared"] = 1000.0 * used[0].kernel / frames;
    state.counters["csw_shared"] = used[0].switches / frames;
    if (fastest > 0.0) state.counters["alone_slowest/fastest"] = slowest / fastest;
}

// The application's fixed HUD camera: the 1920 x 1080 frame, one unit a pixel at z = 0.
inline ZEMA::PCameraNode* hudCamera(uint32_t databaseId, const char* name)
{
    ZEMA::PDatabaseLock lock(databaseId, false);
    ZEMA::PResult result = 0;
    auto* camera =
        static_cast<ZEMA::PCameraNode*>(lock->createNewObject(&ZEMA::PCameraNode::s_typeRecord, name, &result));
    camera->setIsPerspective(true);
    camera->setAspect(16.0f / 9.0f);
    camera->setNearPlane(100.0f);
    camera->setFarPlane(10000.0f);
    camera->localMatrix.identity();
    camera->localMatrix.at(0, 3) = 960.0f;
    camera->localMatrix.at(1, 3) = -540.0f;
    camera->localMatrix.at(2, 3) = 540.0f / std::tan(camera->fov * 3.14159265f / 360.0f);
    return camera;
}

}  // namespace framebench
