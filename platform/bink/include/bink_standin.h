// Hooks of our video library that the original does not have. Tests drive the frame clock with them and
// see how much sound reached the audio device.
#pragma once

#include <cstdint>

#include "bink.h"

// Replaces the frame clock (microseconds, any origin); null restores the monotonic system clock.
void BinkStandInSetClock(uint64_t (*nowMicroseconds)());

// Bytes of sound handed to the audio device for this video so far (0 when it plays silently).
uint64_t BinkStandInAudioBytesQueued(HBINK bink);
