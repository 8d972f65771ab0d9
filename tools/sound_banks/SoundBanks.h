// Builds the sample sound projects: reads a project source (the sound stand-in's own description
// statements, one a line) and writes the description beside a short tone for every event and cue
// that names no sample, so that every event the game plays exists and can be heard.
#pragma once

#include <string>

namespace SoundBanks {

// Writes <outputFolder>/<file name of source without ".src">.txt and its tones under
// <outputFolder>/tones/. Returns false with a reason when the source cannot be read or written.
bool buildProject(const std::string& sourcePath, const std::string& outputFolder, std::string& error);

// A mono 16-bit PCM WAV of a sine tone with short ramps at both ends; amplitude 0 gives silence.
bool writeTone(const std::string& path, double frequency, double seconds, double amplitude, std::string& error);

// The tone's pitch for a name: a stable spread between 300 and 1200 Hz, so that neighbouring events
// sound different.
double toneFrequency(const std::string& name);

} // namespace SoundBanks
