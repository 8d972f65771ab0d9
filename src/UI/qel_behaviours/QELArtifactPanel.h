// The artifact list of the artifact screen: one side equips at most one artifact before a battle.
// The panel keeps the list's cursor and mark, fills the windows of the artifact under the cursor and
// of the equipped one, writes the choice into the battle profiles of its players, keeps the ready
// state and plays the short roulette of a randomly chosen artifact.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Behaviour.h"

class Sprite;

namespace CEGUI {
class EventArgs;
class Window;
}

// What the panel needs of its screen and of the match set-up. The screen implements it; tests give
// their own.
class ArtifactPanelHost {
public:
    virtual ~ArtifactPanelHost() = default;
    virtual int32_t gameMode() const = 0;   // 0 campaign, 1 local multiplayer, 2 and 3 online
    virtual bool isOnline() const { return gameMode() == 2; }
    // The hero-select screen's board slot of a player, -1 when none.
    virtual int32_t getPlayerSlot(int32_t player) const = 0;
    // Online only: the local network player's slot, its ready status for this menu, the sends.
    virtual int32_t localNetworkSlot() const { return -1; }
    virtual bool networkReady(int32_t /*player*/) const { return false; }
    virtual void sendReady(int32_t /*player*/, bool /*flag*/) {}
    virtual void sendProfile(int32_t /*slot*/) {}
    // The faction whose icons the random entry uses.
    virtual int32_t rollFaction() const { return 0; }
    // The hero-select screen's local profile index (the ready sprite's animation base).
    virtual int32_t localProfile() const { return 0; }
    virtual bool isCancelPressed() const { return false; }
};

class QELArtifactPanel : public Behaviour {
public:
    static constexpr int32_t ARTIFACT_COUNT = 15;
    static constexpr int32_t RANDOM_ICON = 591;
    static constexpr float ROLL_SECONDS = 4.0f;
    static constexpr float REVEAL_SECONDS = 1.5f;
    static constexpr float FLIP_SECONDS = 0.1f;

    QELArtifactPanel();
    ~QELArtifactPanel() override;

    void clear() override;

    void setHost(ArtifactPanelHost* screen) { host = screen; }
    void setCursorWindows(CEGUI::Window* name, CEGUI::Window* description, CEGUI::Window* picture);
    void setEquippedIconWindow(CEGUI::Window* window);
    void setEquippedNameWindow(CEGUI::Window* window) { equippedNameWindow = window; }
    void setReadySprite(Sprite* sprite);
    void setPadHintSprite(Sprite* sprite);
    void setInputEnabled(bool flag) { inputEnabled = flag; }

    // The list's items are the container's item windows (the ones with a text child), in order.
    void createList(CEGUI::Window* container, CEGUI::Window* countWindow);
    void bindList();
    void createCEGUI_RandomArtifactEntry(const std::string& prefix, int32_t artifact, bool animated);

    void startRoll();
    void update();
    bool isReady() const { return ready; }
    void setReady(bool flag);
    void applyPending(bool write);
    void onConfirm();

    void onKeyDown(int32_t code);
    bool onKeyUp(int32_t code);
    bool onKeyDownEvent(const CEGUI::EventArgs& args);
    bool onKeyUpEvent(const CEGUI::EventArgs& args);

    void hideListArrows() { arrowsVisible = false; }
    void showListArrows() { arrowsVisible = true; }
    void moveListCursorTo(int32_t index);
    int32_t getListCursor() const { return selection; }

    // Queries.
    int32_t getItemCount() const { return static_cast<int32_t>(items.size()); }
    int32_t getEquippedIndex() const { return equippedIndex; }
    int32_t getPendingArtifact() const { return pendingArtifact; }
    int32_t getRandomArtifact() const { return randomArtifact; }
    int32_t getShownArtifact() const { return shownArtifact; }
    bool isRolling() const;
    bool areListArrowsVisible() const { return arrowsVisible; }

    // Sprite path table entries of an artifact's pictures.
    static int32_t mediumIconSprite(int32_t faction, int32_t artifact);
    static int32_t largePictureSprite(int32_t faction, int32_t artifact);
    static int32_t smallIconSprite(int32_t faction, int32_t artifact);
    static std::u16string artifactName(int32_t artifact);
    // The artifact whose name this is; -1 when none.
    static int32_t artifactByName(const std::u16string& name);

    // The clock of the roulette's deadlines; tests put their own in.
    static void setClock(double (*now)());

private:
    int32_t firstPlayer() const;
    int32_t slotOf(int32_t player) const;
    int32_t equippedArtifact() const;
    std::u16string itemText(int32_t index) const;
    CEGUI::Window* selectedItem() const;
    void setItemSelected(CEGUI::Window* item, bool selected);
    static void makeSelectable(CEGUI::Window* item);
    void equip(int32_t artifact);
    bool canAct() const;
    void showRollIcon(int32_t sprite, int32_t frame);

    ArtifactPanelHost* host = nullptr;
    std::vector<CEGUI::Window*> items;
    CEGUI::Window* container = nullptr;
    CEGUI::Window* randomEntry = nullptr;
    int32_t selection = -1;
    int32_t equippedIndex = -1;
    bool arrowsVisible = true;
    bool upArrowPressed = false;
    bool downArrowPressed = false;

    CEGUI::Window* equippedNameWindow = nullptr;
    CEGUI::Window* cursorNameWindow = nullptr;
    CEGUI::Window* descriptionWindow = nullptr;
    CEGUI::Window* artifactImageWindow = nullptr;
    CEGUI::Window* equippedIconWindow = nullptr;
    CEGUI::Window* rollIconWindow = nullptr;
    CEGUI::Window* rollTextWindow = nullptr;
    Sprite* readySprite = nullptr;
    Sprite* padHintSprite = nullptr;
    int32_t pendingArtifact = -1;
    bool ready = false;
    int32_t randomArtifact = -1;
    int32_t shownArtifact = -1;
    int32_t rollFaction = 0;
    bool rollAnimated = false;
    double rollEnd = 0.0;
    double nextFlip = 0.0;
    double iconReveal = 0.0;
    bool inputEnabled = false;
};
