// The video library's calls over the FFmpeg decoder and the shared decode threads.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

extern "C" {
#include <libavutil/log.h>
}

#include "async_threads.h"
#include "bink.h"
#include "bink_standin.h"
#include "video_decoder.h"

// Owned by the BINK handle. The mutex guards partsInFlight and lastDecodeWrote, which decode
// threads and callers share; the clock fields are used without it.
struct BinkVideoState {
    bink::VideoDecoder decoder;
    BINKFRAMEBUFFERS buffers{};

    // A decode has two parts (the Y plane, the other planes) that may run on two threads.
    std::mutex mutex;
    std::condition_variable finished;
    // 2 when a decode is claimed, 0 when idle. Each part is taken off exactly once, together or
    // one by one.
    int partsInFlight = 0;
    bool lastDecodeWrote = false;

    // Frame clock: frame clockFrame was due at clockStart (microseconds).
    bool clockRunning = false;
    uint64_t clockStart = 0;
    uint32_t clockFrame = 0;
};

namespace {

std::atomic<bool> g_soundSelected{false};
std::atomic<uint64_t (*)()> g_clock{nullptr};

uint64_t nowMicroseconds()
{
    // The pointer is loaded once, so a change of clock between the test and the call cannot lead
    // to a null call.
    if (uint64_t (*clock)() = g_clock.load()) return clock();
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

// When `frame` is due by the video's clock.
uint64_t dueTime(const BINK& bink, uint32_t frame)
{
    const BinkVideoState& s = *bink.State;
    // The subtraction is unsigned, so frame must not be below clockFrame; BinkWait and
    // BinkShouldSkip check this first. The wide type keeps the product below from overflowing.
    const unsigned __int128 frames = frame - s.clockFrame;
    // Counting from the start frame keeps rounding from adding up frame by frame. At 30000/1001
    // with clockFrame 1, frame 31 is due 30 * 1000000 * 1001 / 30000 = 1001000 microseconds after
    // clockStart.
    return s.clockStart + static_cast<uint64_t>(frames * 1000000u * bink.FrameRateDiv / bink.FrameRate);
}

// Holds copies of the frame number and plane descriptions, so BinkNextFrame or a new registration
// does not redirect a decode in flight. The plane memory is not copied and must stay valid until
// the decode ends.
struct DecodeJob {
    BinkVideoState* state;
    uint32_t frame;
    BINKFRAMEPLANESET planes;
    int otherThread;   // -1: the thread of the Y plane does all
    uint32_t width;
    uint32_t height;
};

void copyPlane(const BINKPLANE& to, const uint8_t* from, int fromPitch, uint32_t width, uint32_t height)
{
    // A plane that is unused, has no buffer or source, or has rows shorter than the picture is
    // skipped whole. Rows are copied one at a time because the two pitches may differ.
    if (!to.Allocate || !to.Buffer || !from || to.BufferPitch < width) return;
    auto* out = static_cast<uint8_t*>(to.Buffer);
    for (uint32_t row = 0; row < height; ++row)
        std::memcpy(out + static_cast<size_t>(row) * to.BufferPitch,
                    from + static_cast<ptrdiff_t>(row) * fromPitch, width);
}

void copyOtherPlanes(const DecodeJob& job, const bink::Picture& picture)
{
    // Rounded up so that an odd size keeps its last column: width 5 gives 3.
    const uint32_t chromaWidth = (job.width + 1) / 2;
    const uint32_t chromaHeight = (job.height + 1) / 2;
    // FFmpeg's planar order is Y, Cb, Cr, alpha, while BINKFRAMEPLANESET lists cR before cB, hence
    // the crossed indices.
    copyPlane(job.planes.cBPlane, picture.data[1], picture.pitch[1], chromaWidth, chromaHeight);
    copyPlane(job.planes.cRPlane, picture.data[2], picture.pitch[2], chromaWidth, chromaHeight);
    copyPlane(job.planes.APlane, picture.data[3], picture.pitch[3], job.width, job.height);
}

void finishParts(BinkVideoState* state, int parts)
{
    std::lock_guard lock(state->mutex);
    state->partsInFlight -= parts;
    // Notifying under the lock matters: otherwise a waiter in BinkClose could see zero and delete
    // the state before notify_all had used it. A part must not touch the state after this call.
    if (state->partsInFlight == 0) state->finished.notify_all();
}

void runDecode(const DecodeJob& job)
{
    const bink::Picture* picture = job.state->decoder.pictureOf(job.frame);
    {
        // Stored before any part is reported finished, so whoever sees the decode end also sees
        // its result.
        std::lock_guard lock(job.state->mutex);
        job.state->lastDecodeWrote = picture != nullptr;
    }
    if (!picture) {
        // With no picture there is nothing to copy, so both parts end here; otherwise waiters
        // would never wake.
        finishParts(job.state, 2);
        return;
    }
    // Both threads read the same picture. That holds because beginDecode refuses another decode,
    // and so another pictureOf call, until both parts are done.
    const bool split = job.otherThread >= 0 && bink::postToAsyncThread(job.otherThread, [job, picture] {
                           copyOtherPlanes(job, *picture);
                           finishParts(job.state, 1);
                       });
    // Reached with split false when no second thread was asked for or it is not running; this
    // thread then copies all planes and reports both parts.
    if (!split) copyOtherPlanes(job, *picture);
    copyPlane(job.planes.YPlane, picture->data[0], picture->pitch[0], job.width, job.height);
    finishParts(job.state, split ? 1 : 2);
}

// Claims the video for a decode of its current frame; false while one is in flight.
bool beginDecode(HBINK bink, int otherThread, DecodeJob& job)
{
    BinkVideoState* s = bink->State;
    {
        std::lock_guard lock(s->mutex);
        if (s->partsInFlight != 0) return false;
        // Once claimed, the job has to be run, or every later wait on this video would block.
        s->partsInFlight = 2;
        s->lastDecodeWrote = false;
    }
    job = DecodeJob{s, bink->FrameNum, s->buffers.Frames[s->buffers.FrameNum], otherThread, bink->Width,
                    bink->Height};
    return true;
}

void waitForDecode(BinkVideoState* s)
{
    std::unique_lock lock(s->mutex);
    s->finished.wait(lock, [s] { return s->partsInFlight == 0; });
}

BINKPLANE* planesOf(BINKFRAMEPLANESET& set, int index)
{
    BINKPLANE* planes[] = {&set.YPlane, &set.cRPlane, &set.cBPlane, &set.APlane};
    return planes[index];
}

}  // namespace

void* BinkOpenDirectSound(uintptr_t)
{
    // Our output is the SDL audio device; any DirectSound object given is not used.
    static int device;
    // The address serves merely as a non-null answer, which BinkSetSoundSystem reads as success.
    return &device;
}

int32_t BinkSetSoundSystem(BINKSNDSYSOPEN open, uintptr_t param)
{
    // A null or failing open function clears the selection, so videos opened later are silent.
    const bool selected = open && open(param);
    g_soundSelected = selected;
    return selected ? 1 : 0;
}

HBINK BinkOpen(const char* name, uint32_t flags)
{
    if (!name || !*name) return nullptr;
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });

    std::string path(name);
    std::replace(path.begin(), path.end(), '\\', '/');
    auto state = std::make_unique<BinkVideoState>();
    // On failure the unique_ptr frees the state, and no handle has been created yet.
    if (!state->decoder.open(path, g_soundSelected)) return nullptr;

    const bink::VideoDecoder& video = state->decoder;
    BINKFRAMEBUFFERS& buffers = state->buffers;
    buffers.TotalFrames = BINKMAXFRAMEBUFFERS;
    buffers.YABufferWidth = static_cast<uint32_t>(video.width());
    buffers.YABufferHeight = static_cast<uint32_t>(video.height());
    buffers.cRcBBufferWidth = (buffers.YABufferWidth + 1) / 2;
    buffers.cRcBBufferHeight = (buffers.YABufferHeight + 1) / 2;
    buffers.FrameNum = 0;
    // Buffer stays null until the caller registers its planes, so a decode before that writes
    // nothing.
    for (BINKFRAMEPLANESET& set : buffers.Frames) {
        set.YPlane.Allocate = 1;
        set.cRPlane.Allocate = 1;
        set.cBPlane.Allocate = 1;
        set.APlane.Allocate = video.hasAlpha() ? 1 : 0;
    }

    auto* bink = new BINK{};
    bink->Width = buffers.YABufferWidth;
    bink->Height = buffers.YABufferHeight;
    bink->Frames = video.frameCount();
    bink->FrameNum = 1;
    bink->LastFrameNum = 0;
    bink->FrameRate = static_cast<uint32_t>(video.frameRate().num);
    bink->FrameRateDiv = static_cast<uint32_t>(video.frameRate().den);
    bink->OpenFlags = flags;
    // Points into the state, so callers see FrameNum change; it is invalid after BinkClose.
    bink->FrameBuffers = &buffers;
    // Ownership passes to the handle here, and BinkClose deletes both.
    bink->State = state.release();
    return bink;
}

void BinkClose(HBINK bink)
{
    if (!bink) return;
    // Jobs on the decode threads hold a bare pointer to the state, so it must outlive them.
    waitForDecode(bink->State);
    delete bink->State;
    delete bink;
}

void BinkGetFrameBuffersInfo(HBINK bink, BINKFRAMEBUFFERS* buffers)
{
    // Hands out a copy: the caller fills in Buffer and BufferPitch there and passes it to
    // BinkRegisterFrameBuffers.
    if (bink && buffers) *buffers = bink->State->buffers;
}

void BinkRegisterFrameBuffers(HBINK bink, BINKFRAMEBUFFERS* buffers)
{
    if (!bink || !buffers) return;
    BINKFRAMEBUFFERS& ours = bink->State->buffers;
    for (int set = 0; set < ours.TotalFrames; ++set) {
        for (int plane = 0; plane < 4; ++plane) {
            BINKPLANE* to = planesOf(ours.Frames[set], plane);
            const BINKPLANE* from = planesOf(buffers->Frames[set], plane);
            // Whether a plane is used is decided by our own Allocate, not the caller's. Sizes and
            // FrameNum in the caller's copy are ignored.
            if (!to->Allocate) continue;
            to->Buffer = from->Buffer;
            to->BufferPitch = from->BufferPitch;
        }
    }
}

int32_t BinkStartAsyncThread(int32_t threadNum, const void*)
{
    return bink::startAsyncThread(threadNum) ? 1 : 0;
}

int32_t BinkRequestStopAsyncThread(int32_t threadNum)
{
    return bink::requestStopAsyncThread(threadNum) ? 1 : 0;
}

int32_t BinkWaitStopAsyncThread(int32_t threadNum)
{
    return bink::waitStopAsyncThread(threadNum) ? 1 : 0;
}

int32_t BinkDoFrameAsync(HBINK bink, uint32_t yPlaneThreadNum, uint32_t otherWorkThreadNum)
{
    if (!bink) return 0;
    const int yThread = yPlaneThreadNum < BINKMAXASYNCTHREADS ? static_cast<int>(yPlaneThreadNum) : -1;
    // Equal numbers become -1, so one thread does both parts instead of queueing the second behind
    // itself.
    const int otherThread = otherWorkThreadNum < BINKMAXASYNCTHREADS && otherWorkThreadNum != yPlaneThreadNum
                                ? static_cast<int>(otherWorkThreadNum)
                                : -1;
    DecodeJob job{};
    if (!beginDecode(bink, otherThread, job)) return 0;
    // For threads 0 and 1 with just 0 running, thread 0 copies all planes. If just 1 runs, the
    // caller copies Y and thread 1 the rest. The result is 1 even if no picture comes out.
    if (yThread < 0 || !bink::postToAsyncThread(yThread, [job] { runDecode(job); })) runDecode(job);
    return 1;
}

int32_t BinkDoFrameAsyncWait(HBINK bink, int32_t microseconds)
{
    if (!bink) return 1;
    BinkVideoState* s = bink->State;
    std::unique_lock lock(s->mutex);
    const auto idle = [s] { return s->partsInFlight == 0; };
    // A zero timeout simply polls, while a negative one waits without limit.
    if (microseconds < 0)
        s->finished.wait(lock, idle);
    else
        s->finished.wait_for(lock, std::chrono::microseconds(microseconds), idle);
    return idle() ? 1 : 0;
}

int32_t BinkDoFrame(HBINK bink)
{
    if (!bink) return 0;
    waitForDecode(bink->State);
    DecodeJob job{};
    // Can still fail after the wait if another thread claims the video in between.
    if (!beginDecode(bink, -1, job)) return 0;
    runDecode(job);
    return 1;
}

int32_t BinkWait(HBINK bink)
{
    if (!bink) return 0;
    BinkVideoState& s = *bink->State;
    const uint64_t now = nowMicroseconds();
    // A current frame earlier than the clock's start frame also restarts the clock, which keeps
    // dueTime's subtraction from wrapping.
    if (!s.clockRunning || bink->FrameNum < s.clockFrame) {
        // The clock starts with the first frame asked for.
        s.clockRunning = true;
        s.clockStart = now;
        s.clockFrame = bink->FrameNum;
        return 0;
    }
    // At 25 frames per second with the clock started on frame 1, frame 3 gives 1 until 80000
    // microseconds have passed.
    return now < dueTime(*bink, bink->FrameNum) ? 1 : 0;
}

int32_t BinkShouldSkip(HBINK bink)
{
    if (!bink) return 0;
    const BinkVideoState& s = *bink->State;
    if (!s.clockRunning || bink->FrameNum >= bink->Frames || bink->FrameNum < s.clockFrame) return 0;
    // In that same example, frame 3 counts as late from 120000 microseconds, when frame 4 is due.
    return nowMicroseconds() >= dueTime(*bink, bink->FrameNum + 1) ? 1 : 0;
}

void BinkNextFrame(HBINK bink)
{
    if (!bink || bink->FrameNum >= bink->Frames) return;
    bink->LastFrameNum = bink->FrameNum;
    ++bink->FrameNum;
    BINKFRAMEBUFFERS& buffers = bink->State->buffers;
    // The sets alternate 0, 1, 0, so the next decode leaves the picture just decoded untouched.
    buffers.FrameNum = (buffers.FrameNum + 1) % static_cast<uint32_t>(buffers.TotalFrames);
}

void BinkGoto(HBINK bink, uint32_t frame, int32_t)
{
    if (!bink) return;
    bink->LastFrameNum = bink->FrameNum;
    // Frame 0 becomes 1. The clamp needs Frames to be at least 1. The buffer set is not switched
    // here.
    bink->FrameNum = std::clamp<uint32_t>(frame, 1, bink->Frames);
    // The next BinkWait restarts the clock at this frame, making it due at once.
    bink->State->clockRunning = false;
}

int32_t BinkGetRects(HBINK bink, uint32_t)
{
    if (!bink) return 0;
    BinkVideoState* s = bink->State;
    std::lock_guard lock(s->mutex);
    // Both values are read under one lock, so a running decode is never reported as a changed
    // region. With no region, FrameRects keeps its old contents.
    bink->NumRects = s->partsInFlight == 0 && s->lastDecodeWrote ? 1 : 0;
    if (bink->NumRects)
        bink->FrameRects[0] = BINKRECT{0, 0, static_cast<int32_t>(bink->Width), static_cast<int32_t>(bink->Height)};
    return bink->NumRects;
}

void BinkStandInSetClock(uint64_t (*nowMicroseconds)())
{
    // The parameter hides the function of the same name, which reads this pointer on each call, so
    // a change also affects videos already playing.
    g_clock = nowMicroseconds;
}

uint64_t BinkStandInAudioBytesQueued(HBINK bink)
{
    return bink ? bink->State->decoder.sound().bytesQueued() : 0;
}
