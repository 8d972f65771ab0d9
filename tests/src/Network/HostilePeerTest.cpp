// A player's machine turns hostile and floods the others with fuzzed and forged packets: whatever
// it sends, the honest machines keep everything it does not own, and their session goes on.

#include "SessionHarness.h"
#include "src/Game/PuzzleState/board/MultiPlayerActionQueue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

using namespace sessiontest;

namespace {

// Compares the state of three machines before and after a fourth player's id sends them thousands
// of random and forged packets. A settled four-player session is written out as text per machine,
// the flood is sent straight through the peer-to-peer layer with frames run in between, and the
// text is taken again. State that player 3 may change is left out of the text; its team's queue is
// only checked for agreement between the machines. A last action shows that the session still
// works.
class HostilePeerTest : public SessionHarness {
protected:
    // What an honest machine holds that the hostile player (id 3, slot 3, team 1) does not own.
    std::string snapshot(Machine& m)
    {
        NetworkService& s = *m.service;
        std::string out = "state " + std::to_string(s.getState()) + "\n";
        const std::string t = table(m);
        // The nested finds reach the third semicolon, so the text keeps the first three entries of
        // the table and drops the hostile player's own.
        out += t.substr(0, t.find(';', t.find(';', t.find(';') + 1) + 1) + 1) + "\n";
        for (int32_t seq = 0; seq < ActionQueue::POOL_CAPACITY; ++seq)
            if (BattleAction* a = s.getActionQueue()->findAction(0, seq))
                out += "t0 " + std::to_string(a->sequence) + " " + std::to_string(a->code) + " " +
                       std::to_string(a->argument) + " " + std::to_string(a->player) + "\n";
        PacketMenuInput* mi = s.getMenuInput();
        // Stops at player 2, because player 3 may change its own flags, settings and records.
        for (int p = 0; p < 3; ++p) {
            for (int g = 0; g < PacketMenuInput::STAGES; ++g)
                out += std::to_string(mi->getReadyFlag(p, g)) + std::to_string(mi->getLockFlag(p, g));
            const PacketMenuInput::PlayerSettings& ps = mi->getPlayerSettings(p);
            out += " " + std::to_string(ps.playerId) + "," + std::to_string(ps.value1) + "," + std::to_string(ps.value2) +
                   "," + std::to_string(ps.value3) + "," + std::to_string(ps.bytes[0]);
            out += " " + std::to_string(mi->getRecord60(p).values[0]) + " " + std::to_string(mi->getRecord61(p).values[0]);
            out += " " + std::to_string(mi->getPlayerByte(p)) + "\n";
        }
        const uint8_t* data = s.getBattleData()->data();
        // Eight bytes per player: 0 to 23 cover players 0 to 2, and 24 to 31, player 3's, are
        // skipped. Likewise 32 to 39 are team 0, and 40 to 47, team 1's, are left out.
        out += std::string(reinterpret_cast<const char*>(data), 24);        // players 0..2
        out += std::string(reinterpret_cast<const char*>(data + 32), 8);    // team 0
        out += std::string(reinterpret_cast<const char*>(data + 48), 4);    // seed
        out += std::string(reinterpret_cast<const char*>(s.getMatchSettings()), PacketMultiplayerSettings::SIZE);
        return out;
    }

    // Lists the actions of the hostile player's team. They can change legitimately during the
    // flood, so the test compares these lists between machines and not with an earlier copy. Flags
    // are included so that a rejection must also agree everywhere.
    static std::vector<std::string> team1Queue(Machine& m)
    {
        std::vector<std::string> out;
        for (int32_t seq = 0; seq < ActionQueue::POOL_CAPACITY; ++seq)
            if (BattleAction* a = m.service->getActionQueue()->findAction(1, seq))
                out.push_back(std::to_string(a->sequence) + "/" + std::to_string(a->code) + "/" +
                              std::to_string(a->player) + "/" + std::to_string(a->flags));
        return out;
    }
};

// Packet header of two little-endian 16-bit fields, type then length. A length above 65535 keeps
// its low 16 bits only: 69999 goes out as 4463.
std::string header(uint16_t type, uint32_t length)
{
    std::string h(4, '\0');
    h[0] = (char)(type & 0xFF);
    h[1] = (char)(type >> 8);
    h[2] = (char)(length & 0xFF);
    h[3] = (char)((length >> 8) & 0xFF);
    return h;
}

// Lowest byte first whatever the host's byte order: 35 becomes 23 00 00 00 in hex.
std::string le32(uint32_t v)
{
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[i] = (char)(v >> (8 * i));
    return s;
}

std::string le64(uint64_t v) { return le32((uint32_t)v) + le32((uint32_t)(v >> 32)); }

// One hostile packet: garbage, near-miss lengths, or a well-formed forgery of another's message.
std::string hostilePacket(std::mt19937& rng, const std::vector<uint64_t>& users)
{
    auto bytes = [&](size_t n) {
        std::string s(n, '\0');
        for (char& c : s) c = (char)(rng() & 0xFF);
        return s;
    };
    static const uint32_t exactSizes[] = {0, 4, 8, 12, 20, 24, 40, 56, 92, 360};
    // Half the draws take one of the listed sizes, so that bodies often pass a plain length check;
    // the others fall anywhere from 0 to 2199.
    const uint32_t size = rng() % 2 ? exactSizes[rng() % 10] : rng() % 2200;
    const uint16_t services[] = {11, 13, 16, 18, 21};
    switch (rng() % 9) {
    case 0: {   // anything at all, length field right or wrong
        std::string body = bytes(rng() % 3000);
        // One time in four the claimed length is drawn separately from the body, so it can be too
        // short, too long or past the 16-bit field.
        const uint32_t claimed = rng() % 4 ? (uint32_t)body.size() : rng() % 70000;
        return header((uint16_t)rng(), claimed) + body;
    }
    case 1: {   // a service packet of any length
        std::string body = bytes(size);
        return header(services[rng() % 5], (uint32_t)body.size()) + body;
    }
    case 2: {   // a net message of any id and length
        const uint32_t id = rng() % 4 ? 33 + rng() % 33 : rng();
        std::string body = le32(id) + bytes(size);
        return header(HNET_TYPE_NETMSG, (uint32_t)body.size()) + body;
    }
    case 3: {   // a forged action, numbered or not, of either team
        // Adds up to the 20 bytes the header claims: three words, 2 random bytes, two single bytes
        // and 4 more. The first word is 0xFFFFFFFF in about one draw of three, otherwise 0 to 39;
        // the second single byte can be 2, which is neither team.
        std::string a = le32(rng() % 3 ? rng() % 40 : 0xFFFFFFFFu) + le32(rng()) + le32(rng()) + bytes(2) +
                        std::string(1, (char)(rng() % 20)) + std::string(1, (char)(rng() % 3)) + bytes(4);
        return header(13, 20) + a;
    }
    case 4: {   // a session table of the hostile's making
        std::string info;
        // Each entry takes 4 + 8 + 8 + 4 + 64 = 88 bytes, so four entries and the two closing
        // words make 360, and the message id brings the body to 364. User ids come from the real
        // players, so the table looks plausible; the word before the name runs from -1 to 4.
        for (int i = 0; i < 4; ++i) {
            std::string name = bytes(64);
            info += le32(rng()) + le64(users[rng() % users.size()]) + le64(users[rng() % users.size()]) +
                    le32(rng() % 6 - 1) + name;
        }
        info += le32(rng() % 5) + le32(rng() % 5);
        const std::string body = le32(35) + info;
        return header(HNET_TYPE_NETMSG, (uint32_t)body.size()) + body;
    }
    case 5: {   // a join record speaking for somebody else
        // The record is 64 + 4 + 8 + 8 + 4 + 4 = 92 bytes, with both ids drawn from the session's
        // real users.
        std::string record = bytes(64) + le32(0) + le64(users[rng() % users.size()]) +
                             le64(users[rng() % users.size()]) + le32(0xFFFFFFFFu) + bytes(4);
        const std::string body = le32(34) + record;
        return header(HNET_TYPE_NETMSG, (uint32_t)body.size()) + body;
    }
    case 6: {   // messages naming another player, with exact lengths
        static const uint32_t ids[] = {38, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 60, 61, 63};
        const uint32_t id = ids[rng() % 21];
        // 0 to 3 are seated players and 4 is one past the last, so both impersonation and an
        // out-of-range index are tried.
        const uint32_t player = rng() % 5;
        std::string body;
        // This id packs the player above a low byte of 255 or 0 to 3: player 2 with 255 gives
        // 0x2FF.
        if (id == 38) body = le32((player << 8) | (rng() % 2 ? 255 : rng() % 4));
        else if (id == 55) body = le32(player) + bytes(16);
        else if (id == 56 || id == 63) body = le32(player) + bytes(4);
        else if (id == 60 || id == 61) body = le32(player) + bytes(20);
        else body = le32(player);
        body = le32(id) + body;
        return header(HNET_TYPE_NETMSG, (uint32_t)body.size()) + body;
    }
    case 7: {   // host-only messages
        static const uint32_t ids[] = {33, 57, 58, 62, 64};
        const uint32_t id = ids[rng() % 5];
        const std::string body = le32(id) + (id == 58 || id == 64 ? le32(rng() % 3) : std::string());
        return header(HNET_TYPE_NETMSG, (uint32_t)body.size()) + body;
    }
    default: {  // whole packets of the services: battle data, settings, menu flags, statistics
        // Indexed by k together with the service choice below: k = 0 sends 56 bytes to service 11,
        // 1 sends 12 to 16, 2 sends 40 to 18, and 3 and 4 send 56 and 4 bytes to 21.
        static const uint32_t lengths[] = {56, 12, 40, 56, 4};
        const int k = (int)(rng() % 5);
        std::string body = bytes(lengths[k]);
        // Bytes 52 to 55 get a small value from 0 to 2, as a random word would hardly ever land in
        // that range.
        if (k == 0) body.replace(52, 4, le32(rng() % 3));
        if (k == 4) body = le32(0x1290875A);
        return header(services[k == 0 ? 0 : k == 1 ? 2 : k == 2 ? 3 : 4], (uint32_t)body.size()) + body;
    }
    }
}

TEST_F(HostilePeerTest, FuzzedAndForgedPacketsChangeNothingTheyDoNotOwn)
{
    ASSERT_TRUE(buildSession(4));
    for (auto& m : machines)
        m->service->getActionQueue()->setValidator([](int32_t, const BattleAction& a) { return a.code != 99; });
    Machine& host = *machines[0];
    as(host, [&] {
        host.service->applyMatchSettings(5, 2, 1, 1);
        host.service->getBattleData()->setSeed(99);
    });
    // Three rounds by slots 0, 1 and 2 give team 0 six actions (slots 0 and 2) and team 1 three.
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k) {
            Machine& m = *machines[k];
            as(m, [&] {
                const int32_t slot = m.service->localSlot();
                m.service->getActionQueue()->enqueue((uint8_t)(1 + k), i, slot & 1, (int8_t)slot, 0, 0);
                m.service->getMenuInput()->sendSelection(m.service->getLocalPlayerPad(), (uint8_t)(k + 1));
            });
        }
    // The requests and selections must have reached every machine before the snapshots, or late
    // honest traffic would look like a change.
    run(20);
    std::string before[3];
    for (int i = 0; i < 3; ++i) before[i] = ask(*machines[i], [&] { return snapshot(*machines[i]); });

    Machine& hostile = *machines[3];
    // The fourth machine's own program stops here; from now on the test sends in its name.
    hostile.running = false;
    std::vector<uint64_t> users;
    for (auto& m : machines) users.push_back(m->id);
    // The fixed seed makes the generator give the same numbers on every run.
    std::mt19937 rng(20261214);
    constexpr int kPackets = 6000;
    for (int i = 0; i < kPackets; ++i) {
        const std::string p = hostilePacket(rng, users);
        Machine& target = *machines[rng() % 3];
        {
            // The scope closes before frame() runs, so the sender's identity covers this one
            // packet only.
            SteamStandIn::ScopedClient scope(hostile.client);
            SteamNetworking()->SendP2PPacket(CSteamID(target.id), p.data(), (uint32)p.size(), k_EP2PSendReliable, 0);
        }
        // A frame after every 30 packets makes 200 in all, the last one right after the final
        // packet.
        if (i % 30 == 29) frame();
    }
    run(40);

    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(ask(*machines[i], [&] { return snapshot(*machines[i]); }), before[i]) << "machine " << i;
        EXPECT_EQ(team1Queue(*machines[i]), team1Queue(*machines[1])) << "machine " << i;
    }
    // The honest machines still play: a new action of team 0 reaches both others.
    as(host, [&] { host.service->getActionQueue()->enqueue(7, 70, 0, 0, 0, 0); });
    run(5);
    // Team 0's six earlier actions plus this one make 7.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(machines[i]->service->getActionQueue()->getCount(0), 7);
}

}  // namespace
