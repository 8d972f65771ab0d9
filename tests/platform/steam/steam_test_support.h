// Shared fixtures of the platform client tests: a temporary data folder, clients made current for
// a call, and recorders of callbacks and call results.
#pragma once

#include "steam_standin.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdlib>
#include <ftw.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace steamtest {

// A port of 127.0.0.1 that nobody listened on a moment ago.
inline uint16 freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
    ::close(fd);
    return ntohs(a.sin_port);
}

class TempDir {
public:
    TempDir()
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/tw-steam-XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (::mkdtemp(buffer.data())) path_ = buffer.data();
    }
    ~TempDir()
    {
        if (!path_.empty())
            ::nftw(path_.c_str(), [](const char* p, const struct stat*, int, struct FTW*) { return ::remove(p); }, 16,
                   FTW_DEPTH | FTW_PHYS);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Records every callback record of one kind that reaches it.
template <class P>
struct CallbackRecorder {
    std::vector<P> records;
    STEAM_CALLBACK(CallbackRecorder, onRecord, P, callback);
};
template <class P>
void CallbackRecorder<P>::onRecord(P* record)
{
    records.push_back(*record);
}

// Records the answer to one call.
template <class P>
struct ResultRecorder {
    std::vector<P> results;
    std::vector<bool> ioFailures;
    CCallResult<ResultRecorder, P> callResult;
    void expect(SteamAPICall_t call) { callResult.Set(call, this, &ResultRecorder::onResult); }
    void onResult(P* record, bool ioFailure)
    {
        results.push_back(*record);
        ioFailures.push_back(ioFailure);
    }
};

// A temporary data folder and the clients made in it; every client is destroyed at the end.
class ClientTest : public ::testing::Test {
protected:
    ~ClientTest() override
    {
        for (SteamStandIn::Client* c : clients_) SteamStandIn::destroyClient(c);
        SteamStandIn::setCurrentClient(nullptr);
        SteamStandIn::setWriteCrashStep(0);
    }

    SteamStandIn::ClientSettings settingsFor(uint64 accountNumber, const std::string& persona) const
    {
        SteamStandIn::ClientSettings s;
        s.userId = accountNumber;
        s.persona = persona;
        s.dataHome = dir_.path();
        return s;
    }

    // A started client, made current.
    SteamStandIn::Client* start(const SteamStandIn::ClientSettings& settings)
    {
        SteamStandIn::Client* c = SteamStandIn::createClient(settings);
        clients_.push_back(c);
        SteamStandIn::setCurrentClient(c);
        EXPECT_TRUE(SteamAPI_Init());
        return c;
    }
    SteamStandIn::Client* start(uint64 accountNumber, const std::string& persona)
    {
        return start(settingsFor(accountNumber, persona));
    }
    // A started client on an in-process hub, made current.
    SteamStandIn::Client* start(uint64 accountNumber, const std::string& persona, SteamStandIn::LocalHub& hub)
    {
        SteamStandIn::Client* c = SteamStandIn::createClient(settingsFor(accountNumber, persona), hub);
        clients_.push_back(c);
        SteamStandIn::setCurrentClient(c);
        EXPECT_TRUE(SteamAPI_Init());
        return c;
    }

    static void pump(SteamStandIn::Client* c)
    {
        SteamStandIn::ScopedClient scope(c);
        SteamAPI_RunCallbacks();
    }
    static void pump(std::initializer_list<SteamStandIn::Client*> clients)
    {
        for (SteamStandIn::Client* c : clients) pump(c);
    }

    // Stops and starts the client again, as a new process of the same user would.
    static void restart(SteamStandIn::Client* c)
    {
        SteamStandIn::ScopedClient scope(c);
        SteamAPI_Shutdown();
        ASSERT_TRUE(SteamAPI_Init());
    }

    const std::string& dataHome() const { return dir_.path(); }

private:
    TempDir dir_;
    std::vector<SteamStandIn::Client*> clients_;
};

}  // namespace steamtest
