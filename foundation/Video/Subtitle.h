// The subtitle table "res/system/subtitles.dat": which localized lines belong to which video and
// between which frames each one shows, and the player's current-subtitle record.
#pragma once

#include <cstdint>
#include <string>

struct SubtitleVideoEntry {
    char key[4];              // the first four characters of the video's file name
    int32_t firstStringId;    // in localized string group 1
    int32_t lineCount;
    int32_t firstRangeIndex;
};

struct SubtitleRange {
    int32_t start;
    int32_t end;
};

// Loads the table (through the data-file checks); a missing or malformed file leaves no subtitles.
void loadSubtitles();
void unloadSubtitles();

class Subtitle {
public:
    Subtitle() = default;
    ~Subtitle() { reset(); }

    // Selects the entry of the video's first four file-name characters; false: no subtitles.
    bool selectVideo(const char* videoPath);
    // The line to show at the frame (empty when none); the current line follows it.
    const std::u16string& textAt(int32_t frame);
    void reset();

    int32_t currentId = -1;
    const SubtitleRange* range = nullptr;
    const SubtitleVideoEntry* entry = nullptr;
    std::u16string text;
};
