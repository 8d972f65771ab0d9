#include "leaderboard_file.h"

#include "files.h"
#include "isteamuserstats.h"

#include <algorithm>
#include <sstream>

namespace SteamStandIn {

namespace {
const char kMagic[] = "tarnwick-leaderboard";
}

LeaderboardFile::LeaderboardFile(std::string folder, std::string name, bool ascending)
    : folder_(std::move(folder)), path_(folder_ + "/" + name + ".board"), lockPath_(folder_ + "/" + name + ".lock"),
      ascending_(ascending)
{
}

bool LeaderboardFile::parse(const std::string& text, Board& out)
{
    out = Board();
    std::istringstream in(text);
    std::string magic, nextWord;
    int version = 0;
    if (!(in >> magic >> version) || magic != kMagic || version != 1) return false;
    if (!(in >> nextWord >> out.nextSequence) || nextWord != "next") return false;
    BoardEntry e;
    int count = 0;
    while (in >> e.user) {
        if (!(in >> e.score >> e.sequence >> count) || count < 0 || count > k_cLeaderboardDetailsMax) return false;
        e.details.assign(static_cast<size_t>(count), 0);
        for (int32& d : e.details)
            if (!(in >> d)) return false;
        out.entries.push_back(e);
    }
    return in.eof();
}

std::string LeaderboardFile::format(const Board& board)
{
    std::ostringstream out;
    out << kMagic << " 1\nnext " << board.nextSequence << "\n";
    for (const BoardEntry& e : board.entries) {
        out << e.user << ' ' << e.score << ' ' << e.sequence << ' ' << e.details.size();
        for (int32 d : e.details) out << ' ' << d;
        out << '\n';
    }
    return out.str();
}

void LeaderboardFile::sort(Board& board) const
{
    std::stable_sort(board.entries.begin(), board.entries.end(), [this](const BoardEntry& a, const BoardEntry& b) {
        if (a.score != b.score) return ascending_ ? a.score < b.score : a.score > b.score;
        if (a.sequence != b.sequence) return a.sequence < b.sequence;
        return a.user < b.user;
    });
}

bool LeaderboardFile::readLocked(Board& out) const
{
    std::string text;
    switch (files::readFile(path_, text)) {
    case files::ReadStatus::Missing: out = Board(); return true;
    case files::ReadStatus::Failed: return false;
    case files::ReadStatus::Ok: break;
    }
    if (!parse(text, out)) return false;
    sort(out);
    return true;
}

bool LeaderboardFile::load(Board& out) const
{
    if (!files::makeDirectories(folder_)) return false;
    files::LockFile lock(lockPath_);
    return lock.locked() && readLocked(out);
}

UploadOutcome LeaderboardFile::upload(uint64 user, int method, int32 score, const int32* details, int count) const
{
    UploadOutcome outcome;
    if (count < 0 || count > k_cLeaderboardDetailsMax || (count > 0 && !details)) return outcome;
    if (!files::makeDirectories(folder_)) return outcome;
    files::LockFile lock(lockPath_);
    Board board;
    // A damaged board is left as it is rather than replaced by one holding only this score.
    if (!lock.locked() || !readLocked(board)) return outcome;

    auto it = std::find_if(board.entries.begin(), board.entries.end(),
                           [user](const BoardEntry& e) { return e.user == user; });
    if (it != board.entries.end()) outcome.previousRank = static_cast<int>(it - board.entries.begin()) + 1;
    const bool better = it == board.entries.end() || (ascending_ ? score < it->score : score > it->score);
    const bool replace = method == k_ELeaderboardUploadScoreMethodForceUpdate ||
                         (method == k_ELeaderboardUploadScoreMethodKeepBest && better);
    if (replace) {
        if (it == board.entries.end()) {
            board.entries.push_back({user, score, 0, {}});
            it = board.entries.end() - 1;
        }
        outcome.changed = outcome.previousRank == 0 || it->score != score;
        if (outcome.changed) it->sequence = board.nextSequence++;
        it->score = score;
        it->details.assign(details, details + count);
        sort(board);
        const std::string text = format(board);
        if (!files::writeFileDurably(path_, text.data(), text.size())) return UploadOutcome();
    }
    for (size_t i = 0; i < board.entries.size(); ++i)
        if (board.entries[i].user == user) outcome.newRank = static_cast<int>(i) + 1;
    outcome.ok = true;
    return outcome;
}

}  // namespace SteamStandIn
