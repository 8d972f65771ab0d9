// User ids, the identity a client runs as, and what it tells of other users.

#include "steam_test_support.h"

#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <sys/stat.h>

using namespace steamtest;
using SteamStandIn::Client;

namespace {

uint64 makeId(uint32 account, uint32 instance, uint32 type, uint32 universe)
{
    return static_cast<uint64>(account) | static_cast<uint64>(instance) << 32 | static_cast<uint64>(type) << 52 |
           static_cast<uint64>(universe) << 56;
}

// Sets environment variables for one test and puts the old values back.
class EnvironmentGuard {
public:
    void set(const char* name, const char* value)
    {
        if (!saved_.count(name)) {
            const char* old = std::getenv(name);
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value) ::setenv(name, value, 1);
        else ::unsetenv(name);
    }
    ~EnvironmentGuard()
    {
        for (auto& [name, value] : saved_) {
            if (value) ::setenv(name.c_str(), value->c_str(), 1);
            else ::unsetenv(name.c_str());
        }
    }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace

TEST(SteamId, ValidityFollowsTheAccountRules)
{
    struct Case {
        uint64 id;
        bool valid;
        bool lobby;
    } cases[] = {
        {makeId(5, 1, k_EAccountTypeIndividual, k_EUniversePublic), true, false},
        {makeId(5, 0, k_EAccountTypeIndividual, k_EUniversePublic), true, false},
        {makeId(5, 2, k_EAccountTypeIndividual, k_EUniverseDev), true, false},
        {makeId(0, 1, k_EAccountTypeIndividual, k_EUniversePublic), false, false},   // no account number
        {makeId(5, 3, k_EAccountTypeIndividual, k_EUniversePublic), false, false},   // instance above 2
        {makeId(5, 1, k_EAccountTypeIndividual, k_EUniverseInvalid), false, false},
        {makeId(5, 1, k_EAccountTypeIndividual, 5), true, false},                    // universe 5 still passes
        {makeId(5, 1, k_EAccountTypeIndividual, 6), false, false},
        {makeId(5, 0, k_EAccountTypeInvalid, k_EUniversePublic), false, false},
        {makeId(5, 0, 11, k_EUniversePublic), false, false},
        {makeId(5, 0, k_EAccountTypeContentServer, k_EUniversePublic), true, false},
        {makeId(5, 1, k_EAccountTypeContentServer, k_EUniversePublic), false, false},
        {makeId(0, 0, k_EAccountTypeContentServer, k_EUniversePublic), false, false},
        {makeId(9, k_EChatInstanceFlagLobby, k_EAccountTypeChat, k_EUniversePublic), true, true},
        {makeId(9, 0, k_EAccountTypeChat, k_EUniversePublic), true, false},          // a chat, not a lobby
        {makeId(9, k_EChatInstanceFlagLobby, k_EAccountTypeClan, k_EUniversePublic), true, false},
        {0, false, false},
    };
    for (const Case& c : cases) {
        const CSteamID id(c.id);
        EXPECT_EQ(id.IsValid(), c.valid) << std::hex << c.id;
        EXPECT_EQ(id.IsLobby(), c.lobby) << std::hex << c.id;
        EXPECT_EQ(id.ConvertToUint64(), c.id);
    }

    const CSteamID user(1234, k_EUniversePublic, k_EAccountTypeIndividual);
    EXPECT_EQ(user.GetAccountID(), 1234u);
    EXPECT_EQ(user.GetUnAccountInstance(), 1u);
    EXPECT_EQ(user.GetEAccountType(), k_EAccountTypeIndividual);
    EXPECT_EQ(user.GetEUniverse(), k_EUniversePublic);
    EXPECT_EQ(CSteamID(user.ConvertToUint64()), user);
    EXPECT_FALSE(k_steamIDNil.IsValid());
}

class SteamIdentity : public ClientTest {};

TEST_F(SteamIdentity, SettingsGiveEachProcessItsOwnUser)
{
    Client* a = start(settingsFor(0, "alpha"));
    Client* a2 = start(settingsFor(0, "alpha"));
    Client* b = start(settingsFor(0, "beta"));
    Client* n = start(settingsFor(4242, "numbered"));
    EXPECT_EQ(SteamStandIn::userIdOf(a), SteamStandIn::userIdOf(a2)) << "a name must always be the same user";
    EXPECT_NE(SteamStandIn::userIdOf(a), SteamStandIn::userIdOf(b));
    EXPECT_TRUE(SteamStandIn::userIdOf(a).IsValid());
    EXPECT_TRUE(SteamStandIn::userIdOf(a).BIndividualAccount());
    EXPECT_EQ(SteamStandIn::userIdOf(n).GetAccountID(), 4242u);

    SteamStandIn::ScopedClient scope(b);
    EXPECT_STREQ(SteamFriends()->GetPersonaName(), "beta");
    EXPECT_EQ(SteamUser()->GetSteamID(), SteamStandIn::userIdOf(b));
    EXPECT_TRUE(SteamUser()->BLoggedOn());
    EXPECT_STREQ(SteamApps()->GetCurrentGameLanguage(), "english");
    EXPECT_FALSE(SteamApps()->BIsVACBanned());
}

TEST_F(SteamIdentity, EnvironmentSettingsAreRead)
{
    EnvironmentGuard env;
    env.set("TARNWICK_STEAM_USER_ID", "76561197960265730");
    env.set("TARNWICK_STEAM_PERSONA", "Envy");
    env.set("TARNWICK_STEAM_LANGUAGE", "French");
    env.set("TARNWICK_STEAM_LOGGED_ON", "0");
    env.set("TARNWICK_STEAM_BANNED", "1");
    env.set("TARNWICK_STEAM_OVERLAY", "1");
    env.set("XDG_DATA_HOME", dataHome().c_str());
    SteamStandIn::ClientSettings s = SteamStandIn::settingsFromEnvironment();
    Client* c = start(s);
    EXPECT_EQ(SteamStandIn::userIdOf(c).ConvertToUint64(), 76561197960265730ull);
    EXPECT_STREQ(SteamFriends()->GetPersonaName(), "Envy");
    EXPECT_STREQ(SteamApps()->GetCurrentGameLanguage(), "french");
    EXPECT_FALSE(SteamUser()->BLoggedOn());
    EXPECT_TRUE(SteamApps()->BIsVACBanned());
    EXPECT_TRUE(SteamUtils()->IsOverlayEnabled());
    EXPECT_FALSE(SteamUserStats()->RequestCurrentStats()) << "not logged on";

    // The data folder follows XDG_DATA_HOME.
    SteamStandIn::setLoggedOn(c, true);
    ASSERT_TRUE(SteamRemoteStorage()->FileWrite("where.sav", "x", 1));
    struct stat st;
    EXPECT_EQ(::stat((dataHome() + "/tarnwick/76561197960265730/remote/where.sav").c_str(), &st), 0);
}

TEST_F(SteamIdentity, UnusableUserIdStopsTheStart)
{
    EnvironmentGuard env;
    const std::string chatAccount = std::to_string(makeId(9, 0, k_EAccountTypeChat, k_EUniversePublic));
    for (const std::string& bad : {std::string("lobby"), std::string("-5"), chatAccount}) {
        env.set("TARNWICK_STEAM_USER_ID", bad.c_str());
        Client* c = SteamStandIn::createClient(SteamStandIn::settingsFromEnvironment());
        SteamStandIn::ScopedClient scope(c);
        EXPECT_FALSE(SteamAPI_Init()) << bad;
        EXPECT_EQ(SteamUser(), nullptr);
        SteamStandIn::destroyClient(c);
    }
}

TEST_F(SteamIdentity, OtherUsersOfTheMachineAreKnownByName)
{
    Client* b = start(2002, "beta");
    ASSERT_TRUE(SteamRemoteStorage()->FileWrite("b.sav", "b", 1));   // beta has played here
    Client* a = start(2001, "alpha");
    EXPECT_STREQ(SteamFriends()->GetFriendPersonaName(SteamStandIn::userIdOf(b)), "beta");
    EXPECT_STREQ(SteamFriends()->GetFriendPersonaName(SteamStandIn::userIdOf(a)), "alpha");
    EXPECT_STREQ(SteamFriends()->GetFriendPersonaName(CSteamID(7777, k_EUniversePublic, k_EAccountTypeIndividual)),
                 "");
    EXPECT_EQ(SteamFriends()->GetFriendPersonaState(SteamStandIn::userIdOf(a)), k_EPersonaStateOnline);
}
