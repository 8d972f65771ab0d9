/*
 * Holds one player's statistics and converts them between the details of a Steam leaderboard row,
 * a 56-byte block and other records. Counts are stored signed but added, compared and subtracted
 * as unsigned, so a sum wraps instead of overflowing and a negative value ranks as a very large
 * one. The score and disconnects that came with a row are kept beside the live figures: getDetails
 * sends the current score and a freshly computed difference, while the block carries the
 * downloaded pair as well. The user id exists as two words and as one 64-bit number, which
 * setUserId writes together.
 */
#include "PlayerLeaderboardStats.h"

#include <cstring>

#include "foundation/Util.h"
#include "steam_api.h"

namespace {

// The larger of two values read as unsigned: 5 and 3 give 5, but -1 reads as 4294967295 and beats
// every non-negative value.
uint32_t maxUnsigned(int32_t a, int32_t b)
{
    return static_cast<uint32_t>(a) > static_cast<uint32_t>(b) ? static_cast<uint32_t>(a) : static_cast<uint32_t>(b);
}

// Shifting fixes the byte order whatever the machine's own is: 300 becomes 2C 01 00 00.
void putLE(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

uint32_t getLE(const uint8_t* p)
{
    // Each byte is widened to unsigned before the shift; as a plain int, a top byte of 0x80 or
    // more would be shifted into the sign bit.
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

// Sets the level to 0 as well, so reset has to put it to 1 afterwards. Name, user id, rank, score
// and the online flag are left alone.
void PlayerLeaderboardStats::zeroValues()
{
    m_level = m_victories = m_defeats = 0;
    m_flags = 0;
    m_winStreak = m_longestWinStreak = m_matchesStarted = m_matchesFinished = 0;
    m_extraWord = m_downloadedScore = m_downloadedDisconnects = m_spare = 0;
}

void PlayerLeaderboardStats::reset()
{
    zeroValues();
    m_level = 1;
    std::memset(m_name, 0, sizeof m_name);
    setUserId(0, 0);
    m_rank = 0;
    m_score = 0;
    m_online = 0;
}

void PlayerLeaderboardStats::setUserId(uint32_t idLow, uint32_t idHigh)
{
    m_userIdWords[0] = idLow;
    m_userIdWords[1] = idHigh;
    // The high word is widened before the shift, or its bits would be lost. Low 5 and high 1 give
    // 4294967301.
    m_userId = static_cast<uint64_t>(idHigh) << 32 | idLow;
}

void PlayerLeaderboardStats::copyFrom(const PlayerLeaderboardStats& other)
{
    // Copying a record onto itself would hand memcpy overlapping ranges, which is undefined.
    if (&other == this) return;
    std::memcpy(m_name, other.m_name, sizeof m_name);
    setUserId(other.m_userIdWords[0], other.m_userIdWords[1]);
    m_rank = other.m_rank;
    m_score = other.m_score;
    m_level = other.m_level;
    m_victories = other.m_victories;
    m_defeats = other.m_defeats;
    m_flags = other.m_flags;
    m_winStreak = other.m_winStreak;
    m_longestWinStreak = other.m_longestWinStreak;
    m_matchesStarted = other.m_matchesStarted;
    m_matchesFinished = other.m_matchesFinished;
    m_extraWord = other.m_extraWord;
    m_downloadedScore = other.m_downloadedScore;
    m_downloadedDisconnects = other.m_downloadedDisconnects;
    m_spare = other.m_spare;
    m_online = other.m_online;
}

// Keeps at most 63 bytes and zeroes the rest, so the name always ends in a null and no tail of a
// longer, earlier name remains. A text of 63 bytes fits; one of 64 is reported and loses its last
// byte. The cut counts bytes, so it can split a multi-byte character. The text must not be null,
// nor this record's own name.
void PlayerLeaderboardStats::storeName(const char* text, const char* expression, const char* function)
{
    const size_t length = std::strlen(text);
    if (length >= static_cast<size_t>(MAX_ONLINE_ID_LEN)) printAssert(expression, __FILE__, function, __LINE__);
    const size_t kept = length < static_cast<size_t>(MAX_ONLINE_ID_LEN) ? length : MAX_ONLINE_ID_LEN - 1;
    std::memcpy(m_name, text, kept);
    std::memset(m_name + kept, 0, sizeof m_name - kept);
}

void PlayerLeaderboardStats::setOnlineID(const char* id)
{
    // A null id leaves the present name in place.
    if (id) storeName(id, "strlen(id) < MAX_ONLINE_ID_LEN", "PlayerLeaderboardStats::setOnlineID");
}

void PlayerLeaderboardStats::setUniqueID(uint32_t idLow, uint32_t idHigh)
{
    // The id is stored first because the name lookup below uses m_userId. If no name can be had,
    // the earlier one stays beside the new id.
    setUserId(idLow, idHigh);
    if (ISteamFriends* friends = SteamFriends()) {
        const char* name = friends->GetFriendPersonaName(CSteamID(m_userId));
        if (name) storeName(name, "strlen(newId) < MAX_ONLINE_ID_LEN", "PlayerLeaderboardStats::setUniqueID");
    }
}

bool PlayerLeaderboardStats::setStats(const LeaderboardDetails* details, int32_t rank, uint32_t idLow,
                                      uint32_t idHigh)
{
    // Without details the statistics and score stay; rank, user id and, where Steam answers, name
    // and online flag are still updated.
    if (details) {
        const int32_t* d = details->values;
        // Clears m_spare too, for which the details have no entry.
        zeroValues();
        m_level = d[0];
        m_victories = d[1];
        m_defeats = d[2];
        m_flags = static_cast<uint32_t>(d[3]);
        m_winStreak = d[4];
        m_longestWinStreak = d[5];
        m_matchesStarted = d[6];
        m_matchesFinished = d[7];
        m_extraWord = d[8];
        m_downloadedScore = d[9];
        m_downloadedDisconnects = d[10];
        // The same entry also went to m_downloadedScore, which addScore does not touch, so the two
        // may part later.
        m_score = d[9];
    }
    m_rank = rank;
    setUserId(idLow, idHigh);
    ISteamFriends* friends = SteamFriends();
    if (!friends) return false;
    const CSteamID user(m_userId);
    const char* name = friends->GetFriendPersonaName(user);
    // An empty name is skipped here, so a name already known is kept.
    if (name && *name) storeName(name, "strlen(newId) < MAX_ONLINE_ID_LEN", "PlayerLeaderboardStats::setStats");
    // Only the plain online state counts; a user who is away or busy gives 0.
    m_online = friends->GetFriendPersonaState(user) == k_EPersonaStateOnline ? 1 : 0;
    return m_online != 0;
}

void PlayerLeaderboardStats::getDetails(LeaderboardDetails* details, uint64_t* userId) const
{
    // With null details the user id is not written either.
    if (!details) return;
    int32_t* d = details->values;
    d[0] = m_level;
    d[1] = m_victories;
    d[2] = m_defeats;
    d[3] = static_cast<int32_t>(m_flags);
    d[4] = m_winStreak;
    d[5] = m_longestWinStreak;
    d[6] = m_matchesStarted;
    d[7] = m_matchesFinished;
    d[8] = m_extraWord;
    d[9] = m_score;
    // Computed from the two match counts, not taken from m_downloadedDisconnects.
    d[10] = getDisconnects();
    if (userId) *userId = m_userId;
}

int32_t PlayerLeaderboardStats::getDisconnects() const
{
    const uint32_t started = static_cast<uint32_t>(m_matchesStarted);
    const uint32_t finished = static_cast<uint32_t>(m_matchesFinished);
    // 10 started and 7 finished give 3. Without the comparison, 7 started and 9 finished would
    // wrap to 4294967294.
    return started > finished ? static_cast<int32_t>(started - finished) : 0;
}

void PlayerLeaderboardStats::toBlob(uint8_t* blob) const
{
    if (!blob) return;
    // This order is the block's format: fromBlob reads by the same positions, and
    // OnlineStatsRecords patches the level at word 2. Name, user id and online flag are not
    // included. The 14 words fill 56 bytes, which the caller's buffer must hold.
    const int32_t words[14] = {m_rank, m_score, m_level, m_victories, m_defeats, static_cast<int32_t>(m_flags),
                               m_winStreak, m_longestWinStreak, m_matchesStarted, m_matchesFinished, m_extraWord,
                               m_downloadedScore, m_downloadedDisconnects, m_spare};
    for (int i = 0; i < 14; ++i) putLE(blob + 4 * i, static_cast<uint32_t>(words[i]));
}

// Takes the values unchecked, so a caller that needs the level within its limit must cap it first.
// The caller must supply 56 readable bytes.
void PlayerLeaderboardStats::fromBlob(const uint8_t* blob)
{
    if (!blob) return;
    auto word = [blob](int i) { return static_cast<int32_t>(getLE(blob + 4 * i)); };
    m_rank = word(0);
    m_score = word(1);
    m_level = word(2);
    m_victories = word(3);
    m_defeats = word(4);
    m_flags = static_cast<uint32_t>(word(5));
    m_winStreak = word(6);
    m_longestWinStreak = word(7);
    m_matchesStarted = word(8);
    m_matchesFinished = word(9);
    m_extraWord = word(10);
    m_downloadedScore = word(11);
    m_downloadedDisconnects = word(12);
    m_spare = word(13);
}

void PlayerLeaderboardStats::addLevels(int32_t n)
{
    // 998 plus 5 is 1003 and becomes 999. A negative n works while the sum stays at 0 or above (10
    // and -3 give 7); a sum below 0 wraps high and ends at 999.
    const uint32_t sum = static_cast<uint32_t>(m_level) + static_cast<uint32_t>(n);
    m_level = sum >= static_cast<uint32_t>(MAX_PLAYER_LEVEL) ? MAX_PLAYER_LEVEL : static_cast<int32_t>(sum);
}

void PlayerLeaderboardStats::matchStarted(int32_t n)
{
    m_matchesStarted = wrapAdd(m_matchesStarted, n);
    // One bit, not a count: a single matchFinished clears it however many starts came before.
    m_flags |= FLAG_MATCH_RUNNING;
}

void PlayerLeaderboardStats::matchFinished(int32_t n)
{
    m_matchesFinished = wrapAdd(m_matchesFinished, n);
    m_flags &= ~FLAG_MATCH_RUNNING;
}

void PlayerLeaderboardStats::mergeMax(const PlayerLeaderboardStats& first, const PlayerLeaderboardStats& second)
{
    // Computed in full before anything is written: this record may be one of the two.
    const uint32_t rank = maxUnsigned(first.getRank(), second.getRank());
    const uint32_t score = maxUnsigned(first.getScore(), second.getScore());
    uint32_t level = maxUnsigned(first.m_level, second.m_level);
    // Capped as unsigned, so a negative level also ends at 999.
    if (level > static_cast<uint32_t>(MAX_PLAYER_LEVEL)) level = MAX_PLAYER_LEVEL;
    const uint32_t victories = maxUnsigned(first.m_victories, second.m_victories);
    const uint32_t defeats = maxUnsigned(first.m_defeats, second.m_defeats);
    const uint32_t started = maxUnsigned(first.m_matchesStarted, second.m_matchesStarted);
    const uint32_t finished = maxUnsigned(first.m_matchesFinished, second.m_matchesFinished);
    const uint32_t streak = maxUnsigned(first.m_winStreak, second.m_winStreak);
    const uint32_t longest = maxUnsigned(first.m_longestWinStreak, second.m_longestWinStreak);
    // A bit survives here only if both records have it, while one record is enough for a flag:
    // words 6 and 3 give 2, flags 1 and 0 give 1.
    const int32_t extra = first.m_extraWord & second.m_extraWord;
    const uint32_t flags = first.m_flags | second.m_flags;

    setRank(static_cast<int32_t>(rank));
    setScore(static_cast<int32_t>(score));
    m_level = static_cast<int32_t>(level);
    m_victories = static_cast<int32_t>(victories);
    m_defeats = static_cast<int32_t>(defeats);
    m_matchesStarted = static_cast<int32_t>(started);
    m_matchesFinished = static_cast<int32_t>(finished);
    m_winStreak = static_cast<int32_t>(streak);
    m_longestWinStreak = static_cast<int32_t>(longest);
    m_extraWord = extra;
    m_flags = flags;
}
