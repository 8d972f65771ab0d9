#include "settings.h"

#include <cstdio>
#include <cstdlib>
#include <pwd.h>
#include <string_view>
#include <unistd.h>

namespace SteamStandIn {

namespace {

// Persona names travel to other users; keep them short and free of control characters.
constexpr size_t kMaxPersonaBytes = 127;

std::string passwdField(bool home)
{
    struct passwd entry;
    struct passwd* result = nullptr;
    char buffer[4096];
    if (::getpwuid_r(::geteuid(), &entry, buffer, sizeof buffer, &result) != 0 || !result) return "";
    const char* value = home ? result->pw_dir : result->pw_name;
    return value ? value : "";
}

std::string loginName()
{
    std::string name = passwdField(false);
    if (name.empty()) {
        const char* user = std::getenv("USER");
        name = user ? user : "";
    }
    return name.empty() ? "player" : name;
}

std::string xdgDataHome()
{
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && xdg[0] == '/') return xdg;   // a relative value is ignored, as the XDG rules say
    const char* home = std::getenv("HOME");
    std::string base = home && home[0] == '/' ? home : passwdField(true);
    if (base.empty() || base[0] != '/') return "";
    return base + "/.local/share";
}

std::string cleanPersona(const std::string& name)
{
    std::string out = name.substr(0, kMaxPersonaBytes);
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    return out;
}

const char* env(const char* name)
{
    const char* v = std::getenv(name);
    return v && *v ? v : nullptr;
}

bool envFlag(const char* name, bool fallback)
{
    const char* v = env(name);
    if (!v) return fallback;
    const std::string_view s(v);
    if (s == "1" || s == "true" || s == "yes" || s == "on") return true;
    if (s == "0" || s == "false" || s == "no" || s == "off") return false;
    std::fprintf(stderr, "platform client: %s=%s is not 0 or 1, using %d\n", name, v, fallback ? 1 : 0);
    return fallback;
}

}  // namespace

// FNV-1a: stable across runs and machines.
uint32 stableHash(const std::string& text)
{
    uint32 hash = 2166136261u;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 16777619u;
    }
    return hash;
}

CSteamID userIdForName(const std::string& name)
{
    uint32 hash = stableHash(name);   // a name is always the same user
    if (hash == 0) hash = 1;
    return CSteamID(hash, k_unSteamUserDesktopInstance, k_EUniversePublic, k_EAccountTypeIndividual);
}

ClientSettings settingsFromEnvironment()
{
    ClientSettings s;
    if (const char* v = env("TARNWICK_STEAM_USER_ID")) {
        char* end = nullptr;
        const unsigned long long id = std::strtoull(v, &end, 10);
        // An unreadable id is kept as an invalid one, so that starting the client fails loudly.
        s.userId = (*end == '\0' && v[0] != '-') ? id : ~0ull;
    }
    if (const char* v = env("TARNWICK_STEAM_PERSONA")) s.persona = v;
    if (const char* v = env("TARNWICK_STEAM_LANGUAGE")) s.language = v;
    s.loggedOn = envFlag("TARNWICK_STEAM_LOGGED_ON", true);
    s.banned = envFlag("TARNWICK_STEAM_BANNED", false);
    s.overlayEnabled = envFlag("TARNWICK_STEAM_OVERLAY", true);
    if (const char* v = env("TARNWICK_STEAM_DEFINITIONS")) s.definitionsFile = v;
    s.hub = HubKind::Loopback;
    if (const char* v = env("TARNWICK_STEAM_HUB")) {
        const std::string_view kind(v);
        if (kind == "off" || kind == "0") s.hub = HubKind::Private;
        else if (kind != "loopback")
            std::fprintf(stderr, "platform client: TARNWICK_STEAM_HUB=%s is not loopback or off, using loopback\n", v);
    }
    if (const char* v = env("TARNWICK_STEAM_HUB_PORT")) {
        char* end = nullptr;
        const unsigned long port = std::strtoul(v, &end, 10);
        if (*end == '\0' && port > 0 && port < 65536) s.hubPort = static_cast<uint16>(port);
        else std::fprintf(stderr, "platform client: TARNWICK_STEAM_HUB_PORT=%s is not a port\n", v);
    }
    if (const char* v = env("TARNWICK_STEAM_HUB_REALM")) s.hubRealm = v;
    if (const char* v = env("TARNWICK_STEAM_REMOTE_QUOTA")) {
        char* end = nullptr;
        const unsigned long long bytes = std::strtoull(v, &end, 10);
        if (*end == '\0' && v[0] != '-' && bytes > 0) s.remoteQuotaBytes = bytes;
        else std::fprintf(stderr, "platform client: TARNWICK_STEAM_REMOTE_QUOTA=%s is not a number of bytes\n", v);
    }
    return s;
}

std::string loopbackHubRealm(const ClientSettings& settings)
{
    if (!settings.hubRealm.empty()) return settings.hubRealm;
    const std::string home = settings.dataHome.empty() ? xdgDataHome() : settings.dataHome;
    return home + "/tarnwick";
}

uint16 loopbackHubPort(const ClientSettings& settings)
{
    if (settings.hubPort != 0) return settings.hubPort;
    return static_cast<uint16>(47810 + stableHash(loopbackHubRealm(settings)) % 1000);
}

bool resolveIdentity(const ClientSettings& settings, Identity& out, std::string& error)
{
    out.persona = cleanPersona(settings.persona.empty() ? loginName() : settings.persona);
    if (settings.userId == 0) {
        out.id = userIdForName(out.persona);
    } else if (settings.userId <= 0xFFFFFFFFull) {
        out.id = CSteamID(static_cast<uint32>(settings.userId), k_unSteamUserDesktopInstance, k_EUniversePublic,
                          k_EAccountTypeIndividual);
    } else {
        out.id = CSteamID(settings.userId);
        if (!out.id.IsValid() || !out.id.BIndividualAccount()) {
            error = "the user id " + std::to_string(settings.userId) + " is not an individual user's id";
            return false;
        }
    }
    out.language = settings.language.empty() ? "english" : settings.language;
    for (char& c : out.language)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    out.dataHome = settings.dataHome.empty() ? xdgDataHome() : settings.dataHome;
    while (out.dataHome.size() > 1 && out.dataHome.back() == '/') out.dataHome.pop_back();
    return true;
}

}  // namespace SteamStandIn
