// The one way for code that may run on a preload thread to bind or release a texture or destroy a
// segment set. Only the main thread may talk to the render interface: outside a preload the work is
// done at once; during a preload it is handed to the main thread, either as the single pending
// request that the caller waits for, or as a queued action served one per frame.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ZEMA {
class PRenderInterface;
class PRenderInterfaceBoundData;
class PSegmentSet;
class PTexture;
}

class ThreadedRenderInterfaceAction {
public:
    enum Kind : int32_t { NONE = 0, UPLOAD_TEXTURE = 1, RELEASE_TEXTURE = 2, DESTROY_SEGMENT_SET = 3 };
    // A queued upload larger than this waits for the end of a playing video instead of stalling it.
    static constexpr uint64_t LARGE_TEXTURE_BYTES = 2097152;

    struct Action {
        int32_t kind = NONE;
        ZEMA::PRenderInterface* renderInterface = nullptr;
        ZEMA::PTexture* texture = nullptr;
        ZEMA::PSegmentSet* segmentSet = nullptr;
    };

    // Callable from any thread.
    static void uploadTexture(ZEMA::PTexture* texture, bool queue);
    static void releaseTexture(ZEMA::PTexture* texture);
    static void destroySegmentSet(ZEMA::PSegmentSet* segmentSet);

    // Main thread, once a frame (also while quitting).
    static void processQueue();
    // Reports a request made while another is pending.
    static void assertReady();

    // The application's render interface, set at start-up; every action works on it. The thread
    // that sets it is the one that serves the requests.
    static void setRenderInterface(ZEMA::PRenderInterface* renderInterface);
    static ZEMA::PRenderInterface* renderInterface();

    static bool isQueueEmpty();
    static size_t queuedCount();
    static int32_t pendingRequest();
    // Drops every queued action and frees the queue's storage (shutdown).
    static void clearQueue();
};

// Binding operations on a texture, main thread only: the render interface's data for the texture
// (made on first use, brought up to date with pending changes; null when it cannot be made), and
// its release.
ZEMA::PRenderInterfaceBoundData* findOrCreateTextureResource(ZEMA::PTexture* texture,
                                                             ZEMA::PRenderInterface* renderInterface);
void releaseTextureResource(ZEMA::PTexture* texture, ZEMA::PRenderInterface* renderInterface);
