// The video library the player decodes its ".bik" cutscenes with: open a video, describe and register
// the plane buffers it decodes into, decode frames on background threads, pace frames by the video's
// own clock and play its sound track.
//
// Our implementation runs over FFmpeg, so any container and codec FFmpeg reads plays (the game's
// videos and the small clips the tests encode). Differences from what a caller might expect of the
// original library, all of them deliberate:
// - the caller always supplies the frame buffers (open with BINKNOFRAMEBUFFERS); a plane whose Buffer
//   is null is simply not written;
// - a video does not loop: BinkNextFrame stops at the last frame;
// - sound plays through the SDL audio device once a sound system has been selected, and is silent when
//   no device can be opened.
#pragma once

#include <cstdint>

struct IDirectSound;
typedef IDirectSound* LPDIRECTSOUND;

// Open flags
#define BINKNOFRAMEBUFFERS 0x00000400u   // the caller registers its own frame buffers

// BinkGetRects flags
#define BINKSURFACEFAST 0x00000000u

#define BINKMAXFRAMEBUFFERS 2
#define BINKMAXDIRTYRECTS 8
#define BINKMAXASYNCTHREADS 8

// A changed region of the decoded frame, in Y-plane pixels.
struct BINKRECT {
    int32_t Left;
    int32_t Top;
    int32_t Width;
    int32_t Height;
};

// One plane of one frame-buffer set. Allocate is 0 for a plane the video does not use (the alpha plane
// of a video without alpha); Buffer and BufferPitch are filled in by the caller before registering.
struct BINKPLANE {
    int32_t Allocate;
    void* Buffer;
    uint32_t BufferPitch;
};

struct BINKFRAMEPLANESET {
    BINKPLANE YPlane;
    BINKPLANE cRPlane;
    BINKPLANE cBPlane;
    BINKPLANE APlane;
};

// The frame buffers a video decodes into: TotalFrames sets of 8-bit planes. Y and alpha are full size
// (YABufferWidth x YABufferHeight); Cr and Cb are half size in both directions, rounded up.
// FrameNum is the set the next decode writes into; after a decode that set holds the decoded frame,
// and BinkNextFrame moves on to the other set.
struct BINKFRAMEBUFFERS {
    int32_t TotalFrames;
    uint32_t YABufferWidth;
    uint32_t YABufferHeight;
    uint32_t cRcBBufferWidth;
    uint32_t cRcBBufferHeight;
    uint32_t FrameNum;
    BINKFRAMEPLANESET Frames[BINKMAXFRAMEBUFFERS];
};

struct BinkVideoState;

// An open video. Frames are numbered from 1; FrameNum is the current frame (the one the next decode
// produces, and the one shown after it). FrameRate / FrameRateDiv is frames per second.
struct BINK {
    uint32_t Width;
    uint32_t Height;
    uint32_t Frames;
    uint32_t FrameNum;
    uint32_t LastFrameNum;
    uint32_t FrameRate;
    uint32_t FrameRateDiv;
    uint32_t OpenFlags;
    int32_t NumRects;
    BINKRECT FrameRects[BINKMAXDIRTYRECTS];
    BINKFRAMEBUFFERS* FrameBuffers;   // the video's current description (FrameNum kept up to date)
    BinkVideoState* State;
};
typedef BINK* HBINK;

// Sound system selection. The selection applies to videos opened afterwards.
typedef void* (*BINKSNDSYSOPEN)(uintptr_t param);
void* BinkOpenDirectSound(uintptr_t param);
int32_t BinkSetSoundSystem(BINKSNDSYSOPEN open, uintptr_t param);
// A null DirectSound object lets the library open its own output.
inline int32_t BinkSoundUseDirectSound(LPDIRECTSOUND directSound)
{
    return BinkSetSoundSystem(BinkOpenDirectSound, reinterpret_cast<uintptr_t>(directSound));
}

// Opens a video by path ("\" and "/" both separate folders). Null when the file is missing or holds no
// decodable video.
HBINK BinkOpen(const char* name, uint32_t flags);
// Waits for a decode in flight, then frees the video. Null is ignored.
void BinkClose(HBINK bink);

void BinkGetFrameBuffersInfo(HBINK bink, BINKFRAMEBUFFERS* buffers);
// Takes the plane pointers and pitches of every set; later decodes write there.
void BinkRegisterFrameBuffers(HBINK bink, BINKFRAMEBUFFERS* buffers);

// Background decode threads, numbered 0 .. BINKMAXASYNCTHREADS-1, shared by every video. Starting a
// running thread succeeds and does nothing. A stopping thread finishes the work it was given.
int32_t BinkStartAsyncThread(int32_t threadNum, const void* param);
int32_t BinkRequestStopAsyncThread(int32_t threadNum);
int32_t BinkWaitStopAsyncThread(int32_t threadNum);

// Decodes the current frame into the set FrameBuffers->FrameNum: the Y plane on the first thread, the
// other planes on the second (the same thread when both numbers are equal). A thread that is not
// running is replaced by the calling thread. Returns 0 while an earlier decode is still in flight.
int32_t BinkDoFrameAsync(HBINK bink, uint32_t yPlaneThreadNum, uint32_t otherWorkThreadNum);
// Waits up to the given number of microseconds (-1: without limit) for the decode in flight; 1 when it
// has finished (or none was started), 0 when it is still running.
int32_t BinkDoFrameAsyncWait(HBINK bink, int32_t microseconds);
// Decodes the current frame on the calling thread.
int32_t BinkDoFrame(HBINK bink);

// The frame clock. It starts at the first BinkWait after an open or a BinkGoto.
// BinkWait: 1 while it is too early to show the current frame, 0 once it is due.
int32_t BinkWait(HBINK bink);
// 1 when the frame after the current one is already due (playback is behind); never at the last frame.
int32_t BinkShouldSkip(HBINK bink);
void BinkNextFrame(HBINK bink);
// Makes the given frame (clamped to 1 .. Frames) the current one; the next decode produces it.
void BinkGoto(HBINK bink, uint32_t frame, int32_t flags);

// The regions the last decode changed (fills FrameRects and NumRects): the whole frame after a decode,
// none when the decode produced no picture (past the end of a damaged file) or is still in flight.
int32_t BinkGetRects(HBINK bink, uint32_t flags);
