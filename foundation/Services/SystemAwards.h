// Achievements: requests are queued and served by one worker thread ("Awards Worker"). The
// platform's statistics must have arrived before an unlock counts; unlocks queued earlier are
// consumed without effect. Game code unlocks through SystemUserInfo::unlockAchievement.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "QueueWorker.h"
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

class SystemAwards : public QueueWorker {
public:
    // The process's service and its worker, made on first call.
    static SystemAwards& getInstance();

    ~SystemAwards() override;

    virtual void requestStats(bool clearOnReceipt) = 0;
    virtual int32_t query() const { return 0; }

    void setEnabled(bool enabled) { m_enabled.store(enabled); }
    bool isEnabled() const { return m_enabled.load(); }
    // Disabled: nothing is queued. True either way.
    bool queueUnlock(void* requester, int32_t index);
    bool queueRefresh();
    bool hasPending();

protected:
    SystemAwards() = default;
    // Serves the queue once woken; false when the worker is to end.
    virtual bool processQueue() { return serveQueue(); }
    virtual void unlock(const AwardRequest& request) = 0;

private:
    void append(const AwardRequest& request);
    bool queueEmpty() const override { return m_queue.empty(); }
    void takeFront() override { m_current = m_queue.front(); }
    void serveFront() override;
    void finishFront() override { m_queue.erase(m_queue.begin()); }

    std::vector<AwardRequest> m_queue;
    AwardRequest m_current{};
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
