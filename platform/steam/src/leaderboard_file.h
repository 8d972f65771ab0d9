// A leaderboard shared by every user of the machine: <data home>/tarnwick/leaderboards/<name>.board,
// rewritten durably under an exclusive lock (<name>.lock) so that several processes can upload.
//
// File format (text, one record per line):
//   tarnwick-leaderboard 1
//   next <sequence number for the next change>
//   <user id> <score> <sequence> <detail count> <detail> ...
#pragma once

#include "steam_types.h"

#include <string>
#include <vector>

namespace SteamStandIn {

struct BoardEntry {
    uint64 user = 0;
    int32 score = 0;
    uint64 sequence = 0;   // when the score was set: earlier ranks first among equal scores
    std::vector<int32> details;
};

struct Board {
    uint64 nextSequence = 1;
    std::vector<BoardEntry> entries;   // in rank order (entry i has rank i + 1)
};

struct UploadOutcome {
    bool ok = false;
    bool changed = false;
    int newRank = 0;
    int previousRank = 0;
};

class LeaderboardFile {
public:
    LeaderboardFile(std::string folder, std::string name, bool ascending);

    // The board in rank order; false when the file cannot be read or is damaged (an absent file
    // is an empty board).
    bool load(Board& out) const;
    UploadOutcome upload(uint64 user, int method, int32 score, const int32* details, int count) const;

    static bool parse(const std::string& text, Board& out);
    static std::string format(const Board& board);

private:
    void sort(Board& board) const;
    bool readLocked(Board& out) const;

    std::string folder_;
    std::string path_;
    std::string lockPath_;
    bool ascending_;
};

}  // namespace SteamStandIn
