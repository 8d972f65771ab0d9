/*
 * Unlocks achievements on a worker thread and keeps a readable copy of their state and texts.
 * Queue calls append a request and wake the worker, which copies the front entry to m_current and
 * passes it to unlock. Separately, requestStats asks for the statistics and onUserStatsReceived
 * fills m_awards; the atomic m_statsReceived links the two paths. The service starts disabled, so
 * setEnabled must come before any request that is to count.
 */
#include "SystemAwards.h"

#include <cstdio>
#include <cstring>

namespace {

struct AwardName {
    const char* shortName;
    const char* unlockName;
};

// The position in this table is the award index used by requests and getAward, so reordering rows
// changes what existing callers unlock. Index 3, for example, unlocks
// ACHIEVEMENT_SKILLED_STRATEGIST.
const AwardName kAwardNames[AWARD_COUNT] = {
    {"HERO_OF_VELLMARK", "ACHIEVEMENT_HERO_OF_VELLMARK"},
    {"UNSTOPPABLE_ARMY", "ACHIEVEMENT_UNSTOPPABLE_ARMY"},
    {"LEGEND_OF_BATTLES", "ACHIEVEMENT_LEGEND_OF_BATTLES"},
    {"SKILLED_STRATEGIST", "ACHIEVEMENT_SKILLED_STRATEGIST"},
    {"BOUNTY_HUNTER", "ACHIEVEMENT_BOUNTY_HUNTER"},
    {"TREASURE_HUNTER", "ACHIEVEMENT_TREASURE_HUNTER"},
    {"COLLECT_EM_ALL", "ACHIEVEMENT_COLLECT_EM_ALL"},
    {"ONLINE_HERO", "ACHIEVEMENT_ONLINE_HERO"},
    {"SIR_LINKS_A_LOT", "ACHIEVEMENT_SIR_LINKS_A_LOT"},
    {"FUSION_FANATIC", "ACHIEVEMENT_FUSION_FANATIC"},
    {"TEAM_PLAYER", "ACHIEVEMENT_TEAM_PLAYER"},
    {"YOUNG_HERO", "ACHIEVEMENT_YOUNG_HERO"},
    {"VILLAINS_OF_VELLMARK", "ACHIEVEMENT_VILLAINS_OF_VELLMARK"},
    {"OVERKILL", "ACHIEVEMENT_OVERKILL"},
};

// The platform's texts are outside input: copied with their length bounded.
template <size_t N>
void copyText(char (&field)[N], const char* text)
{
    // Going through %s keeps percent signs in the text literal. A 200-byte name in the 128-byte
    // field is cut to 127 bytes and the terminator.
    std::snprintf(field, N, "%s", text ? text : "");
}

}  // namespace

// ---- the queue and its worker ------------------------------------------------------------------

SystemAwards& SystemAwards::getInstance()
{
    static SystemAwardsWin32 instance;
    return instance;
}

SystemAwards::~SystemAwards()
{
    stopWorker();
}

void SystemAwards::serveFront()
{
    // Checked again here because the service may have been disabled after the request was queued.
    if (!isEnabled()) return;
    m_current.flagA = 1;
    unlock(m_current);
    m_current.flagB = 1;
}

void SystemAwards::append(const AwardRequest& request)
{
    // Callers and the worker share the queue, so the push needs the mutex; the wake follows it so
    // that there is an entry to find.
    ScopedLock lock(m_mutex);
    m_queue.push_back(request);
    wakeWorker();
}

bool SystemAwards::queueUnlock(void* requester, int32_t index)
{
    if (isEnabled()) append({AwardRequest::OP_UNLOCK, requester, index, 0, 0, 0});
    return true;
}

bool SystemAwards::queueRefresh()
{
    if (isEnabled()) append({AwardRequest::OP_REFRESH, nullptr, -1, 0, 0, 0});
    return true;
}

bool SystemAwards::hasPending()
{
    return hasQueued();
}

// ---- the platform's statistics -------------------------------------------------------------------

SystemAwardsWin32::SystemAwardsWin32()
{
    if (ISteamUtils* utils = SteamUtils()) m_gameId = utils->GetAppID();
    for (int32_t i = 0; i < AWARD_COUNT; ++i) {
        Award& a = m_awards[i];
        a.index = i;
        a.shortName = kAwardNames[i].shortName;
        a.unlockName = kAwardNames[i].unlockName;
        a.name[0] = 0;
        a.description[0] = 0;
        a.achieved = false;
    }
    // Started last, since the worker may call unlock, which reads the table filled above.
    startWorker("Awards Worker");
}

SystemAwardsWin32::~SystemAwardsWin32()
{
    // The worker calls this class's unlock, so it has to end before the derived part is destroyed;
    // the base destructor would be too late.
    stopWorker();
}

void SystemAwardsWin32::requestStats(bool clearOnReceipt)
{
    m_clearOnReceipt = clearOnReceipt;
    ISteamUserStats* stats = SteamUserStats();
    ISteamUser* user = SteamUser();
    if (stats && user && user->BLoggedOn()) stats->RequestCurrentStats();
}

const SystemAwardsWin32::Award* SystemAwardsWin32::getAward(int32_t index) const
{
    return index >= 0 && index < AWARD_COUNT ? &m_awards[index] : nullptr;
}

void SystemAwardsWin32::unlock(const AwardRequest& request)
{
    // Before the statistics arrive the platform cannot take an unlock: it is dropped.
    if (request.op != AwardRequest::OP_UNLOCK || !m_statsReceived.load()) return;
    ISteamUserStats* stats = SteamUserStats();
    if (!stats) return;
    const char* name = request.index >= 0 && request.index < AWARD_COUNT ? m_awards[request.index].unlockName : "";
    stats->SetAchievement(name);
    // SetAchievement changes only the client's local copy; StoreStats sends it on to the server.
    stats->StoreStats();
}

void SystemAwardsWin32::onUserStatsReceived(UserStatsReceived_t* record)
{
    if (record->m_nGameID != m_gameId || record->m_eResult != k_EResultOK) return;
    ISteamUserStats* stats = SteamUserStats();
    if (!stats) return;
    // On the first receipt this runs before the flag is set, while the worker still drops unlocks,
    // so the clear cannot wipe one.
    if (m_clearOnReceipt)
        for (const Award& a : m_awards) stats->ClearAchievement(a.unlockName);
    m_statsReceived.store(true);
    for (Award& a : m_awards) {
        bool achieved = false;
        stats->GetAchievement(a.shortName, &achieved);
        a.achieved = achieved;
        copyText(a.name, stats->GetAchievementDisplayAttribute(a.shortName, "name"));
        copyText(a.description, stats->GetAchievementDisplayAttribute(a.shortName, "desc"));
    }
}

void SystemAwardsWin32::onUserStatsStored(UserStatsStored_t*) {}

void SystemAwardsWin32::onAchievementStored(UserAchievementStored_t*) {}
