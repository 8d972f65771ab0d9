#include "client.h"

#include "files.h"

#include <cstdio>

namespace SteamStandIn {

Client::Client(const ClientSettings& settings, std::unique_ptr<HubLink> link)
    : hub(*this, std::move(link)), settings_(settings)
{
}

Client::~Client() { shutdown(); }

bool Client::init()
{
    if (initialised()) return true;
    std::string error;
    if (!resolveIdentity(settings_, identity_, error)) {
        std::fprintf(stderr, "platform client: cannot start: %s\n", error.c_str());
        return false;
    }
    if (settings_.definitionsFile.empty()) {
        definitions_ = builtInDefinitions();
    } else {
        std::string text;
        if (files::readFile(settings_.definitionsFile, text) != files::ReadStatus::Ok ||
            !parseDefinitions(text, definitions_, error)) {
            std::fprintf(stderr, "platform client: cannot start: definitions file %s: %s\n",
                         settings_.definitionsFile.c_str(), error.empty() ? "cannot be read" : error.c_str());
            return false;
        }
    }
    {
        std::lock_guard lock(mutex_);
        personaRecorded_ = false;
    }
    loggedOn_.store(settings_.loggedOn);
    initialised_.store(true, std::memory_order_release);
    remoteStorage.onInit();
    networking.start(hub.seed());
    hub.start();
    return true;
}

void Client::shutdown()
{
    if (!initialised()) return;
    initialised_.store(false, std::memory_order_release);
    overlay.reset();
    // Leaving the hub takes the user out of its lobbies; the others hear of it.
    hub.stop();
    matchmaking.reset();
    networking.reset();
    userStats.reset();
    callbacks_.clearQueue();
}

void Client::runCallbacks()
{
    if (!initialised()) return;
    hub.pump();
    networking.tick();
    callbacks_.deliver();
}

std::string Client::dataRoot() const
{
    return identity_.dataHome.empty() ? "" : identity_.dataHome + "/tarnwick";
}

std::string Client::userFolder() const
{
    const std::string root = dataRoot();
    return root.empty() ? "" : root + "/" + std::to_string(identity_.id.ConvertToUint64());
}

bool Client::ensureUserFolder()
{
    const std::string folder = userFolder();
    if (folder.empty() || !files::makeDirectories(folder)) return false;
    std::lock_guard lock(mutex_);
    if (!personaRecorded_) {
        std::string known;
        const std::string path = folder + "/persona";
        if (files::readFile(path, known) != files::ReadStatus::Ok || known != identity_.persona)
            files::writeFileDurably(path, identity_.persona.data(), identity_.persona.size());
        personaRecorded_ = true;
    }
    return true;
}

std::string Client::recordedPersonaOf(CSteamID user) const
{
    const std::string root = dataRoot();
    if (root.empty()) return "";
    std::string name;
    if (files::readFile(root + "/" + std::to_string(user.ConvertToUint64()) + "/persona", name) !=
        files::ReadStatus::Ok)
        return "";
    return name.substr(0, 127);
}

void Client::warn(const std::string& text)
{
    if (SteamAPIWarningMessageHook_t hook = warningHook.load()) {
        hook(1, text.c_str());
        return;
    }
    std::fprintf(stderr, "platform client: %s\n", text.c_str());
}

const char* Client::intern(const std::string& text)
{
    std::lock_guard lock(mutex_);
    return interned_.insert(text).first->c_str();
}

void Client::recordOverlay(const std::string& page)
{
    std::lock_guard lock(mutex_);
    overlayRequests_.push_back(page);
}

std::vector<std::string> Client::overlayRequests() const
{
    std::lock_guard lock(mutex_);
    return overlayRequests_;
}

}  // namespace SteamStandIn
