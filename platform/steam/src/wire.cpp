#include "wire.h"

#include "isteammatchmaking.h"

#include <cstring>

namespace SteamStandIn::wire {

void Writer::u16(uint16 v)
{
    u8(static_cast<uint8>(v));
    u8(static_cast<uint8>(v >> 8));
}

void Writer::u32(uint32 v)
{
    for (int i = 0; i < 4; ++i) u8(static_cast<uint8>(v >> (8 * i)));
}

void Writer::u64(uint64 v)
{
    for (int i = 0; i < 8; ++i) u8(static_cast<uint8>(v >> (8 * i)));
}

void Writer::str(const std::string& s)
{
    const size_t n = s.size() > 0xFFFF ? 0xFFFF : s.size();
    u16(static_cast<uint16>(n));
    bytes_.insert(bytes_.end(), s.begin(), s.begin() + static_cast<std::ptrdiff_t>(n));
}

void Writer::bytes(const void* data, size_t size)
{
    u32(static_cast<uint32>(size));
    const uint8* p = static_cast<const uint8*>(data);
    bytes_.insert(bytes_.end(), p, p + size);
}

void Writer::snapshot(const Snapshot& s)
{
    u64(s.lobby);
    u64(s.owner);
    u8(s.type);
    i32(s.maxMembers);
    u8(s.joinable ? 1 : 0);
    u16(static_cast<uint16>(s.members.size()));
    for (uint64 m : s.members) u64(m);
    u16(static_cast<uint16>(s.data.size()));
    for (const auto& [key, value] : s.data) {
        str(key);
        str(value);
    }
}

bool Reader::take(size_t count)
{
    if (!ok_ || n_ < count) {
        ok_ = false;
        return false;
    }
    return true;
}

uint8 Reader::u8()
{
    if (!take(1)) return 0;
    const uint8 v = p_[0];
    p_ += 1;
    n_ -= 1;
    return v;
}

uint16 Reader::u16()
{
    if (!take(2)) return 0;
    const uint16 v = static_cast<uint16>(p_[0] | (p_[1] << 8));
    p_ += 2;
    n_ -= 2;
    return v;
}

uint32 Reader::u32()
{
    if (!take(4)) return 0;
    uint32 v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32>(p_[i]) << (8 * i);
    p_ += 4;
    n_ -= 4;
    return v;
}

uint64 Reader::u64()
{
    if (!take(8)) return 0;
    uint64 v = 0;
    for (int i = 0; i < 8; ++i) v |= static_cast<uint64>(p_[i]) << (8 * i);
    p_ += 8;
    n_ -= 8;
    return v;
}

std::string Reader::str(size_t maxBytes)
{
    const size_t length = u16();
    if (length > maxBytes) ok_ = false;
    if (!take(length)) return "";
    std::string s(reinterpret_cast<const char*>(p_), length);
    p_ += length;
    n_ -= length;
    // Texts end at their first NUL, as they will when handed out as C strings.
    if (const size_t nul = s.find('\0'); nul != std::string::npos) s.resize(nul);
    return s;
}

std::vector<uint8> Reader::bytes(size_t maxBytes)
{
    const size_t length = u32();
    if (length > maxBytes) ok_ = false;
    if (!take(length)) return {};
    std::vector<uint8> v(p_, p_ + length);
    p_ += length;
    n_ -= length;
    return v;
}

bool lobbyDataFits(const std::vector<std::pair<std::string, std::string>>& data, const std::string& key,
                   const std::string& value)
{
    size_t bytes = key.size() + value.size();
    bool replaces = false;
    for (const auto& [k, v] : data) {
        if (k == key) replaces = true;
        else bytes += k.size() + v.size();
    }
    return (replaces || data.size() < kMaxLobbyKeys) && bytes <= kMaxLobbyDataBytes;
}

bool Reader::snapshot(Snapshot& s)
{
    s.lobby = u64();
    s.owner = u64();
    s.type = u8();
    s.maxMembers = i32();
    s.joinable = u8() != 0;
    const size_t members = u16();
    if (members > static_cast<size_t>(k_nMaxLobbyMembers)) ok_ = false;
    s.members.clear();
    for (size_t i = 0; ok_ && i < members; ++i) s.members.push_back(u64());
    const size_t keys = u16();
    if (keys > kMaxLobbyKeys) ok_ = false;
    s.data.clear();
    for (size_t i = 0; ok_ && i < keys; ++i) {
        std::string key = str(kMaxKeyBytes);
        std::string value = str(kMaxValueBytes);
        s.data.emplace_back(std::move(key), std::move(value));
    }
    return ok_;
}

}  // namespace SteamStandIn::wire
