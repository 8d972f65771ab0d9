// One player's online statistics: the local player's record, each leaderboard row, and the
// statistics two machines exchange (a 56-byte little-endian block).
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int32_t MAX_ONLINE_ID_LEN = 64;   // name bytes, terminator included
constexpr int32_t MAX_PLAYER_LEVEL = 999;
constexpr size_t LEADERBOARD_STATS_BLOB_SIZE = 56;
constexpr int32_t LEADERBOARD_DETAIL_COUNT = 11;

// The values by which records are filled and read: 0 level, 1 victories, 2 defeats, 3 flags,
// 4 win streak, 5 longest win streak, 6 matches started, 7 matches finished, 8 extra word,
// 9 score, 10 disconnects.
struct LeaderboardDetails {
    int32_t values[LEADERBOARD_DETAIL_COUNT];
};

class LeaderboardStat {
public:
    virtual ~LeaderboardStat() = default;
    virtual void setRank(int32_t rank) = 0;
    virtual int32_t getRank() const = 0;
    virtual void setScore(int32_t score) = 0;
    virtual int32_t getScore() const = 0;
    virtual void getDetails(LeaderboardDetails* details, uint64_t* userId) const = 0;
    virtual bool setStats(const LeaderboardDetails* details, int32_t rank, uint32_t idLow, uint32_t idHigh) = 0;
};

class PlayerLeaderboardStats final : public LeaderboardStat {
public:
    static constexpr uint32_t FLAG_MATCH_RUNNING = 1;   // a match was started and not finished

    PlayerLeaderboardStats() { reset(); }

    // Values zeroed, level 1, no name, user id 0, rank and score 0, offline.
    void reset();
    // Name, user id, rank, score, the values and the online flag.
    void copyFrom(const PlayerLeaderboardStats& other);
    // A name of 64 bytes or more is reported and cut to 63.
    void setOnlineID(const char* id);
    // Stores the user id and takes the platform's name for that user.
    void setUniqueID(uint32_t idLow, uint32_t idHigh);

    void setRank(int32_t rank) override { m_rank = rank; }
    int32_t getRank() const override { return m_rank; }
    void setScore(int32_t score) override { m_score = score; }
    int32_t getScore() const override { return m_score; }
    // Details 0..10 (9 the score, 10 the disconnects); nothing with null details.
    void getDetails(LeaderboardDetails* details, uint64_t* userId) const override;
    // Fills the record from a downloaded row; the platform names the user and tells whether it is
    // online, which is the result (false without the platform's friends interface).
    bool setStats(const LeaderboardDetails* details, int32_t rank, uint32_t idLow, uint32_t idHigh) override;

    // Rank, score and the 48 bytes of values, little-endian; nothing with a null pointer.
    void fromBlob(const uint8_t* blob);
    void toBlob(uint8_t* blob) const;

    void addScore(int32_t n) { m_score = wrapAdd(m_score, n); }
    void addVictories(int32_t n) { m_victories = wrapAdd(m_victories, n); }
    void addDefeats(int32_t n) { m_defeats = wrapAdd(m_defeats, n); }
    void addWinStreak(int32_t n) { m_winStreak = wrapAdd(m_winStreak, n); }
    void setWinStreak(int32_t n) { m_winStreak = n; }
    void setLongestWinStreak(int32_t n) { m_longestWinStreak = n; }
    // The level is capped at 999 (compared unsigned).
    void addLevels(int32_t n);
    void matchStarted(int32_t n);
    void matchFinished(int32_t n);
    void clearFlags(uint32_t mask) { m_flags &= ~mask; }
    bool hasFlags(uint32_t mask) const { return (m_flags & mask) == mask; }
    // This record from two others: the larger of each count (unsigned), flags OR, extra word AND.
    // Name, user id, the downloaded values, spare and online flag stay.
    void mergeMax(const PlayerLeaderboardStats& first, const PlayerLeaderboardStats& second);

    const char* getName() const { return m_name; }
    uint64_t getUserId() const { return m_userId; }
    // The user id's two 32-bit words, low first.
    const uint32_t* getUserIdWords() const { return m_userIdWords; }
    int32_t getLevel() const { return m_level; }
    int32_t getVictories() const { return m_victories; }
    int32_t getDefeats() const { return m_defeats; }
    uint32_t getFlags() const { return m_flags; }
    int32_t getWinStreak() const { return m_winStreak; }
    int32_t getLongestWinStreak() const { return m_longestWinStreak; }
    int32_t getMatchesStarted() const { return m_matchesStarted; }
    int32_t getMatchesFinished() const { return m_matchesFinished; }
    int32_t getExtraWord() const { return m_extraWord; }
    int32_t getDownloadedScore() const { return m_downloadedScore; }
    int32_t getDownloadedDisconnects() const { return m_downloadedDisconnects; }
    int32_t getSpare() const { return m_spare; }
    bool isOnline() const { return m_online != 0; }
    // Matches started less matches finished when that is positive (compared unsigned), else 0.
    int32_t getDisconnects() const;

private:
    static int32_t wrapAdd(int32_t a, int32_t b)
    {
        return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
    }
    void setUserId(uint32_t idLow, uint32_t idHigh);
    // Copies a name, reporting one that does not fit with the expression given.
    void storeName(const char* text, const char* expression, const char* function);
    void zeroValues();

    char m_name[MAX_ONLINE_ID_LEN];
    uint64_t m_userId;
    uint32_t m_userIdWords[2];
    int32_t m_rank;
    int32_t m_score;
    // The values block, in its wire order.
    int32_t m_level;
    int32_t m_victories;
    int32_t m_defeats;
    uint32_t m_flags;
    int32_t m_winStreak;
    int32_t m_longestWinStreak;
    int32_t m_matchesStarted;
    int32_t m_matchesFinished;
    int32_t m_extraWord;
    int32_t m_downloadedScore;
    int32_t m_downloadedDisconnects;
    int32_t m_spare;
    uint8_t m_online;
};
