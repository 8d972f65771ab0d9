// The client's overlay: a panel drawn over the game's shown frames while it is open. Its one page
// here is "Achievements": the game's achievements with their names, descriptions and whether the
// user has them. While it is open it takes the keyboard, the mouse and the pads' buttons from the
// game; Escape, or a pad's B or Back, closes it. The game hears of both through
// GameOverlayActivated_t, as from the platform.
#pragma once

#include <mutex>
#include <string>
#include <vector>

union SDL_Event;
struct SDL_Surface;

namespace SteamStandIn {

class Client;

struct OverlayEntry {
    std::string name;
    std::string description;
    bool unlocked = false;
};

class Overlay {
public:
    explicit Overlay(Client& client) : client_(client) {}
    ~Overlay();
    Overlay(const Overlay&) = delete;
    Overlay& operator=(const Overlay&) = delete;

    // Opens a page; false (nothing happens) for a page the overlay does not have, or while open.
    bool open(const std::string& page);
    // Closes it and tells the game; nothing when closed.
    void close();
    bool isOpen() const;
    // The page's achievements as they were when it opened.
    std::vector<OverlayEntry> entries() const;
    // "N of M unlocked".
    std::string summary() const;

    // An input event while the overlay is open: true when the overlay took it (the game must not
    // see it). Closing keys and buttons close it.
    bool takeEvent(const SDL_Event& event);
    // Draws the open overlay over a shown frame.
    void paint(SDL_Surface* surface) const;
    // The client stops: the overlay is gone without a word to the game.
    void reset();

private:
    void setShown(bool shown);

    Client& client_;
    mutable std::mutex mutex_;
    bool open_ = false;
    std::vector<OverlayEntry> entries_;
};

}  // namespace SteamStandIn
