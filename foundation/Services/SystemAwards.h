// Achievements: requests are queued and served by one worker thread ("Awards Worker"). The
// platform's statistics must have arrived before an unlock counts; unlocks queued earlier are
// consumed without effect. Game code unlocks through SystemUserInfo::unlockAchievement.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "engine/core/PPlatform.h"
#include "steam_api.h"

constexpr int32_t AWARD_COUNT = 14;
constexpr size_t AWARD_NAME_SIZE = 128;
constexpr size_t AWARD_DESC_SIZE = 256;

struct AwardRequest {
    enum Op : int32_t { OP_UNLOCK = 0, OP_REFRESH = 5 };
    int32_t op;
    void* requester;
    int32_t index;   // -1 none
    int32_t extra;
    uint8_t flagA;
    uint8_t flagB;
};

class SystemAwards {
public:
    // The process's service and its worker, made on first call.
    static SystemAwards& getInstance();

    virtual ~SystemAwards();

    virtual void requestStats(bool clearOnReceipt) = 0;
    virtual int32_t query() const { return 0; }

    void setEnabled(bool enabled) { m_enabled.store(enabled); }
    bool isEnabled() const { return m_enabled.load(); }
    // Disabled: nothing is queued. True either way.
    bool queueUnlock(void* requester, int32_t index);
    bool queueRefresh();
    bool hasPending();

protected:
    SystemAwards();
    void startWorker();
    void stopWorker();
    virtual bool processQueue();
    virtual void unlock(const AwardRequest& request) = 0;

private:
    static uint32_t workerMain(void* self);
    void append(const AwardRequest& request);

    ZEMA::PMutex m_mutex{};
    ZEMA::PHandleRecord* m_event = nullptr;
    ZEMA::PHandleRecord* m_thread = nullptr;
    std::vector<AwardRequest> m_queue;
    std::atomic<bool> m_enabled{false};
};

class SystemAwardsWin32 final : public SystemAwards {
public:
    struct Award {
        int32_t index;
        const char* shortName;    // reads the state and the display texts
        const char* unlockName;   // unlocks and clears
        char name[AWARD_NAME_SIZE];
        char description[AWARD_DESC_SIZE];
        bool achieved;
    };

    // A service of its own registers with the current client (tests make one per client).
    SystemAwardsWin32();
    ~SystemAwardsWin32() override;

    void requestStats(bool clearOnReceipt) override;

    bool statsReceived() const { return m_statsReceived.load(); }
    int32_t getAwardCount() const { return AWARD_COUNT; }
    // Filled on the main thread when the statistics arrive; null outside 0..13.
    const Award* getAward(int32_t index) const;

protected:
    void unlock(const AwardRequest& request) override;

private:
    STEAM_CALLBACK(SystemAwardsWin32, onUserStatsReceived, UserStatsReceived_t, m_statsReceivedCallback);
    STEAM_CALLBACK(SystemAwardsWin32, onUserStatsStored, UserStatsStored_t, m_statsStoredCallback);
    STEAM_CALLBACK(SystemAwardsWin32, onAchievementStored, UserAchievementStored_t, m_achievementStoredCallback);

    uint64_t m_gameId = 0;
    Award m_awards[AWARD_COUNT];
    std::atomic<bool> m_statsReceived{false};
    bool m_clearOnReceipt = false;
};
