/*
 * Keeps a process-wide list of timed rumble requests and turns it into motor strengths. Game code
 * appends with add; update walks the list, counts every request down, frees the finished ones and
 * sends the strongest remaining values to the pads. The list owns the request blocks, so whatever
 * removes an entry must also free it.
 */
#include "RumbleManager.h"

#include <algorithm>
#include <new>
#include <vector>

#include "FWInputDevices.h"
#include "engine/core/PMemory.h"

namespace {

// Owns the requests; freed at process exit.
struct RequestList {
    std::vector<RumbleRequest*> requests;
    ~RequestList()
    {
        for (RumbleRequest* request : requests) ZEMA::alignedFree(request);
    }
};

RequestList& list()
{
    static RequestList instance;
    return instance;
}

RumbleManager::ControllerInUseQuery g_controllerInUse = nullptr;

}  // namespace

void RumbleManager::add(int32_t pad, float delay, float duration, uint8_t first, uint8_t second)
{
    // When this allocation fails, the request is dropped and the caller is not told.
    void* memory = ZEMA::alignedMalloc16(sizeof(RumbleRequest));
    if (!memory) return;
    list().requests.push_back(new (memory) RumbleRequest{pad, delay, duration, first, second});
}

void RumbleManager::update(float frameTime, FWInputDevice* const pads[PAD_COUNT])
{
    uint8_t first[PAD_COUNT] = {};
    uint8_t second[PAD_COUNT] = {};
    std::vector<RumbleRequest*>& requests = list().requests;
    size_t kept = 0;
    for (RumbleRequest* request : requests) {
        // A request's duration only runs once its delay had already run out before this frame,
        // so it rumbles for the whole duration after the frame that starts it.
        if (request->delay <= 0.0f) request->duration -= frameTime;
        // With delay 0.5, duration 0.5 and frames of 0.25, the second update starts the rumble,
        // the third leaves 0.25 of the duration and the fourth drops the request.
        request->delay -= frameTime;
        // The pad range has to be tested before pad is used as an index below.
        if (request->pad < 0 || request->pad >= PAD_COUNT || request->duration <= 0.0f) {
            ZEMA::alignedFree(request);
            continue;
        }
        if (request->delay <= 0.0f) {
            first[request->pad] = std::max(first[request->pad], request->first);
            second[request->pad] = std::max(second[request->pad], request->second);
        }
        // Compacts in place: kept never passes the read position, so no unread pointer is
        // overwritten.
        requests[kept++] = request;
    }
    requests.resize(kept);

    const bool inUse = g_controllerInUse && g_controllerInUse();
    for (int32_t i = 0; i < PAD_COUNT; ++i) {
        // A null slot or a device that is not a pad gives null here and is skipped.
        auto* pad = pads ? dynamic_cast<FWInputDevicePad*>(pads[i]) : nullptr;
        if (!pad) continue;
        if (inUse)
            pad->setRumble(first[i], second[i]);
        else
            pad->setRumble(0, 0);
    }
}

void RumbleManager::setControllerInUseQuery(ControllerInUseQuery query) { g_controllerInUse = query; }

int32_t RumbleManager::requestCount() { return static_cast<int32_t>(list().requests.size()); }

void RumbleManager::clear()
{
    for (RumbleRequest* request : list().requests) ZEMA::alignedFree(request);
    list().requests.clear();
}
