// The numbered background threads that decode videos. They are shared by every open video and live
// until they are asked to stop or the process ends.
#pragma once

#include <functional>

namespace bink {

// Starts thread `number` unless it runs already. False for a number out of range.
bool startAsyncThread(int number);
// Stops taking work; the thread finishes what it was given, then ends.
bool requestStopAsyncThread(int number);
// Waits until a thread asked to stop has ended. False when it was not asked to stop.
bool waitStopAsyncThread(int number);
// Queues work on a running thread. False (and the work is not taken) when the thread is not running.
bool postToAsyncThread(int number, std::function<void()> work);

}  // namespace bink
