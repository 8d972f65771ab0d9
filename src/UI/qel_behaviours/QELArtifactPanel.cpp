/*
 * Runs the list from which one side picks its artifact. Set-up goes in order: clear, the host and
 * the window setters, createList, createCEGUI_RandomArtifactEntry when the list came out empty,
 * then bindList and startRoll. From then on update redraws everything from the selection, the
 * roll's deadlines and the profile. A confirmed choice waits in pendingArtifact until applyPending
 * writes it to the profile; the next update notices the changed profile, moves the mark and plays
 * the sound. List items carry no artifact number, so items and artifacts are matched by localized
 * name.
 */
#include "QELArtifactPanel.h"

#include <CEGUI/CEGUI.h>

#include "engine/framework/FWApplication.h"
#include "foundation/InputMapping/GameInputs.h"
#include "foundation/InputMapping/MenuKeyCodes.h"
#include "foundation/Locale/ILocale.h"
#include "foundation/Menu/IMenuState.h"
#include "foundation/Presentation/Sprite.h"
#include "foundation/Util.h"
#include "guirenderer/GuiKeys.h"
#include "src/Game/PuzzleState/BattleServices.h"
#include "src/Saves/Profile.h"

namespace {

double systemClock() { return FWTimer::now(); }
double (*g_clock)() = &systemClock;

constexpr int32_t STAT_FACTION = 0;
constexpr int32_t STAT_ARTIFACT = 4;
constexpr int32_t ARTIFACT_STRING_GROUP = 3;
constexpr int32_t ROLL_CHOICES = 10;
constexpr int32_t DEVICE_PAD = 4;

bool key(int32_t code, const char* name) { return code == getMenuKeyCode(name); }

double timeFromNow(double seconds) { return g_clock() + seconds; }
// A deadline of 0 means "not set" and is never up, so a cleared timer cannot fire.
bool isTimeUp(double deadline) { return deadline > 0.0 && g_clock() >= deadline; }

void setText(CEGUI::Window* window, const std::u16string& text)
{
    if (window) IMenuState::setWindowText(window, text);
}

// An item's part: named after the item by hand-made lists, by its bare suffix when the item's look
// made it (the GUI names a look's child windows by their suffix alone).
CEGUI::Window* child(CEGUI::Window* item, const char* suffix)
{
    if (!item) return nullptr;
    const CEGUI::String name = item->getName() + suffix;
    if (item->isChild(name)) return item->getChild(name);
    return item->isChild(suffix) ? item->getChild(suffix) : nullptr;
}

// The frame shown by a medium icon or large picture: the multiplayer sheets start again at 0.
int32_t pictureFrame(int32_t artifact) { return artifact >= 10 ? artifact - 10 : artifact; }

}  // namespace

// Null puts the system clock back. The clock is one file-level variable, so a change reaches every
// panel at once.
void QELArtifactPanel::setClock(double (*now)()) { g_clock = now ? now : &systemClock; }

QELArtifactPanel::QELArtifactPanel() { clear(); }

QELArtifactPanel::~QELArtifactPanel() { clear(); }

// Destroys only the random entry, the one list item the panel creates itself; the other windows
// and sprites are borrowed and merely forgotten. The constructor and the destructor both run this,
// and the host pointer survives it.
void QELArtifactPanel::clear()
{
    if (randomEntry) CEGUI::WindowManager::getSingleton().destroyWindow(randomEntry);
    randomEntry = nullptr;
    items.clear();
    container = nullptr;
    selection = -1;
    equippedIndex = -1;
    arrowsVisible = true;
    equippedNameWindow = cursorNameWindow = descriptionWindow = artifactImageWindow = nullptr;
    equippedIconWindow = rollIconWindow = rollTextWindow = nullptr;
    readySprite = padHintSprite = nullptr;
    ready = false;
    rollAnimated = false;
    rollEnd = nextFlip = iconReveal = 0.0;
    inputEnabled = false;
    pendingArtifact = -1;
    randomArtifact = -1;
    shownArtifact = -1;
    Behaviour::clear();
}

void QELArtifactPanel::setCursorWindows(CEGUI::Window* name, CEGUI::Window* description, CEGUI::Window* picture)
{
    cursorNameWindow = name;
    descriptionWindow = description;
    artifactImageWindow = picture;
}

void QELArtifactPanel::setEquippedIconWindow(CEGUI::Window* window)
{
    equippedIconWindow = window;
    if (window) window->hide();
}

void QELArtifactPanel::setReadySprite(Sprite* sprite)
{
    readySprite = sprite;
    if (sprite) sprite->setVisible(false);
}

void QELArtifactPanel::setPadHintSprite(Sprite* sprite)
{
    padHintSprite = sprite;
    if (sprite) sprite->setVisible(false);
}

// Artifacts from 10 up share one sheet whatever the faction; the others have a sheet per faction.
// With pictureFrame, faction 2 and artifact 7 give sprite 574 at frame 7, while artifact 12 gives
// sprite 580 at frame 2. An unknown faction gives -1.
int32_t QELArtifactPanel::mediumIconSprite(int32_t faction, int32_t artifact)
{
    if (artifact >= 10) return 580;
    static constexpr int32_t BY_FACTION[5] = {586, 583, 574, 577, 589};
    return faction >= 0 && faction < 5 ? BY_FACTION[faction] : -1;
}

int32_t QELArtifactPanel::largePictureSprite(int32_t faction, int32_t artifact)
{
    if (artifact >= 10) return 581;
    static constexpr int32_t BY_FACTION[5] = {587, 584, 575, 578, 590};
    return faction >= 0 && faction < 5 ? BY_FACTION[faction] : -1;
}

// Unlike the two lookups above, this one has no -1 answer: faction 2 and any faction outside 0 to
// 4 get sprite 573.
int32_t QELArtifactPanel::smallIconSprite(int32_t faction, int32_t artifact)
{
    if (artifact >= 10) return 579;
    switch (faction) {
    case 0: return 585;
    case 1: return 582;
    case 3: return 576;
    case 4: return 588;
    default: return 573;
    }
}

std::u16string QELArtifactPanel::artifactName(int32_t artifact)
{
    if (artifact < 0 || artifact >= ARTIFACT_COUNT) return {};
    return Locale::getString(ARTIFACT_STRING_GROUP, artifact);
}

// Compares against the localized names in number order, so the text must come from the same
// language. Empty text is refused at once, because artifactName also returns empty text for a
// number out of range.
int32_t QELArtifactPanel::artifactByName(const std::u16string& name)
{
    if (name.empty()) return -1;
    for (int32_t a = 0; a < ARTIFACT_COUNT; ++a)
        if (artifactName(a) == name) return a;
    return -1;
}

// The player who stands for the whole side when its profile is read. If nobody is switched on it
// falls back on the first entry, and gives -1 only when there are no entries.
int32_t QELArtifactPanel::firstPlayer() const
{
    for (const auto& [player, on] : active)
        if (on) return player;
    return active.empty() ? -1 : active.begin()->first;
}

// The profile slot of a player. Without a host, and in the campaign, it is slot 1 for everyone;
// otherwise it can be negative, which callers must check before they touch the profile.
int32_t QELArtifactPanel::slotOf(int32_t player) const
{
    if (!host || host->gameMode() == 0) return 1;
    return Profile::artifactSlotIndex(host->getPlayerSlot(player));
}

// Read from the profile on every call and not cached, so a change made elsewhere shows up in the
// next update. -1 means nothing is equipped.
int32_t QELArtifactPanel::equippedArtifact() const
{
    if (active.empty()) return -1;
    const int32_t slot = slotOf(firstPlayer());
    return slot < 0 ? -1 : Profile::getProfileStat(slot, STAT_ARTIFACT);
}

std::u16string QELArtifactPanel::itemText(int32_t index) const
{
    if (index < 0 || index >= getItemCount()) return {};
    CEGUI::Window* text = child(items[index], "__auto__text");
    return IMenuState::getWindowText(text ? text : items[index]);
}

CEGUI::Window* QELArtifactPanel::selectedItem() const
{
    return selection >= 0 && selection < getItemCount() ? items[selection] : nullptr;
}

void QELArtifactPanel::makeSelectable(CEGUI::Window* item)
{
    // An item entry takes the selected state only when it is selectable, which it is not by default.
    if (auto* entry = dynamic_cast<CEGUI::ItemEntry*>(item)) entry->setSelectable(true);
}

void QELArtifactPanel::setItemSelected(CEGUI::Window* item, bool selected)
{
    if (auto* entry = dynamic_cast<CEGUI::ItemEntry*>(item)) entry->setSelected(selected);
}

// False both before a roll starts and after it ends: rollEnd stays non-zero once the time has
// passed, so both conditions are needed.
bool QELArtifactPanel::isRolling() const { return rollEnd != 0.0 && !isTimeUp(rollEnd); }

// The host must be set before this, since the game mode decides the limit that is displayed. The
// cursor starts on the first item, or at -1 for an empty list.
void QELArtifactPanel::createList(CEGUI::Window* listContainer, CEGUI::Window* countWindow)
{
    container = listContainer;
    items.clear();
    if (container) {
        for (size_t i = 0; i < container->getChildCount(); ++i) {
            CEGUI::Window* item = container->getChildAtIdx(i);
            // Children without a text part are not list items; counting them would shift every
            // index the cursor and the mark use.
            if (!child(item, "__auto__text")) continue;
            makeSelectable(item);
            items.push_back(item);
        }
    }
    selection = items.empty() ? -1 : 0;
    const int32_t limit = host && host->gameMode() == 2 ? 15 : 10;
    // Seven items give "7/10", or "7/15" in mode 2. The text is plain ASCII, so widening it
    // character by character is enough.
    const std::string count = std::to_string(items.size()) + "/" + std::to_string(limit);
    setText(countWindow, std::u16string(count.begin(), count.end()));
}

// Needs the finished list, random entry included, because only windows already in items get the
// click handler. Setting equippedIndex here without a sound keeps the first update quiet when the
// saved artifact is in the list.
void QELArtifactPanel::bindList()
{
    const int32_t artifact = equippedArtifact();
    equippedIndex = -1;
    if (artifact != -1) {
        for (int32_t i = 0; i < getItemCount(); ++i)
            if (itemText(i) == artifactName(artifact)) equippedIndex = i;
    }
    for (CEGUI::Window* item : items) {
        // A click confirms whatever item the cursor is on, not the window that was clicked, so the
        // cursor has to be moved there first. The handler holds this panel's address, so the panel
        // must outlive it.
        item->subscribeEvent(CEGUI::Window::EventMouseButtonDown, [this](const CEGUI::EventArgs&) {
            onConfirm();
            return true;
        });
    }
}

void QELArtifactPanel::showRollIcon(int32_t sprite, int32_t frame)
{
    if (!rollIconWindow) return;
    if (Sprite* s = IMenuState::attachSpriteByIndex(rollIconWindow, sprite, -6.0f)) s->playAnimation(frame);
}

// Makes the single list entry for a random artifact. Pass -1 to draw one here, or a number to show
// a result already known. If the list has items no window is made, and shownArtifact at -1 tells
// startRoll that there is nothing to roll.
void QELArtifactPanel::createCEGUI_RandomArtifactEntry(const std::string& prefix, int32_t artifact, bool animated)
{
    if (!items.empty()) {
        shownArtifact = -1;
        if (artifact != -1) randomArtifact = artifact;
        return;
    }
    if (artifact == -1) {
        rollAnimated = true;
        // The result is fixed here, before the roulette turns; the animation only leads up to it.
        // The remainder by 10 limits the draw to artifacts 0 to 9.
        randomArtifact = static_cast<int32_t>(randomNext() % ROLL_CHOICES);
    } else {
        rollAnimated = animated;
        randomArtifact = artifact;
    }
    if (!container) return;
    auto& wm = CEGUI::WindowManager::getSingleton();
    // Names count from 1, so artifact 6 gets the prefix followed by 7.
    const std::string name = prefix + std::to_string(randomArtifact + 1);
    const bool haveType = CEGUI::WindowFactoryManager::getSingleton().isFactoryPresent("artifacts/item");
    randomEntry = wm.createWindow(haveType ? "artifacts/item" : "DefaultWindow", name);
    // A plain window has no look to create its parts, so they are made by hand with the full name
    // in front, the first form that child searches for.
    if (!haveType) {
        randomEntry->addChild(wm.createWindow("DefaultWindow", name + "__auto__icon"));
        randomEntry->addChild(wm.createWindow("DefaultWindow", name + "__auto__text"));
    }
    container->addChild(randomEntry);
    makeSelectable(randomEntry);
    rollIconWindow = child(randomEntry, "__auto__icon");
    rollTextWindow = child(randomEntry, "__auto__text");
    items.push_back(randomEntry);
    selection = 0;
    // After a fresh draw the entry starts at artifact 0, not at the result, which would otherwise
    // be given away before the roll.
    shownArtifact = artifact == -1 ? 0 : randomArtifact;
    rollFaction = host ? host->rollFaction() : 0;
    showRollIcon(smallIconSprite(rollFaction, shownArtifact), shownArtifact);
    setText(rollTextWindow, artifactName(shownArtifact));
    if (artifact == -1) setItemSelected(randomEntry, false);
}

// Relies on createCEGUI_RandomArtifactEntry having set shownArtifact. Started at 100.0 s, the roll
// keeps the hidden icon until 101.5, then flips about every 0.1 s and stops at 104.0. Without
// animation all deadlines are 0 and the entry stays as it was created.
void QELArtifactPanel::startRoll()
{
    if (shownArtifact != -1 && rollAnimated) {
        rollEnd = timeFromNow(ROLL_SECONDS);
        nextFlip = timeFromNow(REVEAL_SECONDS);
        iconReveal = timeFromNow(REVEAL_SECONDS);
    } else {
        rollEnd = nextFlip = iconReveal = 0.0;
    }
    if (shownArtifact != -1) update();
}

// Redraws the roll first, then the equipped artifact and the one under the cursor, then the ready
// state. The calls are idempotent apart from sounds and flips, which depend on a change or a
// deadline.
void QELArtifactPanel::update()
{
    if (rollEnd != 0.0) {
        const bool finished = isTimeUp(rollEnd);
        // rollEnd is not reset afterwards, so this branch runs on every later update too and keeps
        // the result shown and, until the player is ready, selected.
        if (finished) {
            if (!ready) setItemSelected(selectedItem(), true);
            shownArtifact = randomArtifact;
        } else {
            setItemSelected(selectedItem(), false);
            if (isTimeUp(nextFlip)) {
                // The flips are decoration: they draw from the cosmetic sequence so that the
                // battle's generator stays where both machines expect it. That sequence can settle
                // on a fixed value (0, 1 and 2 map to themselves), so one draw decides and a repeat
                // moves on to the next choice: waiting for a different draw could wait for ever.
                int32_t next = static_cast<int32_t>(static_cast<uint32_t>(cheapRandomStep()) % ROLL_CHOICES);
                if (next == shownArtifact) next = (next + 1) % ROLL_CHOICES;
                shownArtifact = next;
                nextFlip = timeFromNow(FLIP_SECONDS);
            }
        }
        // The name stays hidden for the whole roll, while the icon already flips once iconReveal
        // has passed.
        setText(rollTextWindow, finished ? artifactName(shownArtifact) : u"???");
        if (isTimeUp(iconReveal)) showRollIcon(smallIconSprite(rollFaction, shownArtifact), shownArtifact);
        else showRollIcon(RANDOM_ICON, 0);
    }

    if (!active.empty()) {
        // The mark follows the profile instead of being set by equip. That way equipping, swapping
        // and taking off each sound once, whoever wrote the profile.
        const int32_t equipped = equippedArtifact();
        if (equipped != -1) {
            int32_t index = -1;
            for (int32_t i = 0; i < getItemCount() && index == -1; ++i)
                if (itemText(i) == artifactName(equipped)) index = i;
            if (index != equippedIndex) {
                equippedIndex = index;
                playSound("Orvix_SFX/UI/Menu_Select_Minor");
            }
        } else if (equippedIndex != -1) {
            equippedIndex = -1;
            playSound("Orvix_SFX/UI/Menu_Back_Minor");
        }
        setText(equippedNameWindow, artifactName(equipped));
        if (equippedIconWindow) {
            equippedIconWindow->setVisible(equipped != -1);
            if (equipped != -1) {
                const int32_t faction = Profile::getProfileStat(slotOf(firstPlayer()), STAT_FACTION);
                if (Sprite* s = IMenuState::attachSpriteByIndex(equippedIconWindow, mediumIconSprite(faction, equipped),
                                                                -6.0f))
                    s->playAnimation(pictureFrame(equipped));
            }
        }
        // While the roll runs the cursor's windows are emptied, since the entry under the cursor
        // is the one being rolled.
        if (!isRolling()) {
            const std::u16string cursor = selectedItem() ? itemText(selection) : u"<no artifact selected>";
            setText(cursorNameWindow, cursor);
            const int32_t shown = artifactByName(cursor);
            // Descriptions follow the 15 names in the same string group: artifact 3 has its name
            // at 3 and its description at 18. The placeholder text matches no artifact, so it gets
            // neither description nor picture.
            setText(descriptionWindow, shown < 0 ? u"" : Locale::getString(ARTIFACT_STRING_GROUP, shown + 15));
            if (artifactImageWindow) {
                artifactImageWindow->setVisible(shown >= 0);
                if (shown >= 0) {
                    const int32_t faction = Profile::getProfileStat(slotOf(firstPlayer()), STAT_FACTION);
                    if (Sprite* s = IMenuState::attachSpriteByIndex(artifactImageWindow, largePictureSprite(faction, shown),
                                                                    -6.0f))
                        s->playAnimation(pictureFrame(shown));
                }
            }
        } else {
            setText(cursorNameWindow, u"");
            setText(descriptionWindow, u"");
            if (artifactImageWindow) artifactImageWindow->hide();
        }
    }

    // Online the host's answer replaces the local flag on every update, which is why setReady
    // sends a message there and leaves the flag alone.
    if (host && host->isOnline()) ready = host->networkReady(firstPlayer());

    if (readySprite) {
        // The sprite itself remembers the state last drawn: animations from 5 up mean ready. With
        // profile 2 it plays 2, then 7 when ready. The comparison must come before playAnimation
        // below, or the change would go unnoticed.
        const bool shown = readySprite->getAnimation() >= 5;
        if (shown != ready) {
            setItemSelected(selectedItem(), !ready);
            playSound(ready ? "Orvix_SFX/UI/Menu_Select_Minor" : "Orvix_SFX/UI/Menu_Back_Minor");
        }
        const int32_t base = host ? host->localProfile() : 0;
        readySprite->setVisible(true);
        readySprite->playAnimation(ready ? base + 5 : base);
    }
    if (padHintSprite)
        padHintSprite->setVisible(battleEnv().lastInputDeviceKind() == DEVICE_PAD && !ready && !isRolling());
}

bool QELArtifactPanel::canAct() const
{
    const int32_t player = guiPlayer();
    return player != -1 && isActive(player);
}

// Keys are ignored while a roll runs and while a choice waits for applyPending. The cursor stops
// at both ends of the list, and once ready it no longer moves.
void QELArtifactPanel::onKeyDown(int32_t code)
{
    if (!inputEnabled || isRolling() || pendingArtifact != -1 || !canAct()) return;
    if (!ready) {
        if (key(code, "Down")) {
            if (selection < getItemCount() - 1) {
                playSound("Orvix_SFX/UI/Menu_Scroll");
                ++selection;
            }
            downArrowPressed = true;
        } else if (key(code, "Up")) {
            if (selection > 0) {
                playSound("Orvix_SFX/UI/Menu_Scroll");
                --selection;
            }
            upArrowPressed = true;
        }
    }
    if (key(code, "MenuOkContinue")) onConfirm();
    if (key(code, "Ready")) setReady(true);
    // The host's cancel state is asked on any key that gets this far, not only on the cancel key.
    if (key(code, "MenuCancelBack") || (host && host->isCancelPressed())) setReady(false);
}

bool QELArtifactPanel::onKeyUp(int32_t code)
{
    if (!inputEnabled || guiPlayer() == -1) return false;
    if (key(code, "Up")) {
        upArrowPressed = false;
        return true;
    }
    if (key(code, "Down")) {
        downArrowPressed = false;
        return true;
    }
    return false;
}

// Must be subscribed to key events only, because the argument is cast without a check. It reports
// the key as unhandled even when the panel used it.
bool QELArtifactPanel::onKeyDownEvent(const CEGUI::EventArgs& args)
{
    onKeyDown(static_cast<int32_t>(GuiKeys::keyCode(static_cast<const CEGUI::KeyEventArgs&>(args))));
    return false;
}

bool QELArtifactPanel::onKeyUpEvent(const CEGUI::EventArgs& args)
{
    return onKeyUp(static_cast<int32_t>(GuiKeys::keyCode(static_cast<const CEGUI::KeyEventArgs&>(args))));
}

void QELArtifactPanel::moveListCursorTo(int32_t index)
{
    if (index >= 0 && index < getItemCount()) selection = index;
}

// Works as a toggle: confirming the equipped artifact takes it off at once, while any other
// artifact only becomes pending. Text that names no artifact leaves pendingArtifact at -1, so
// nothing is blocked.
void QELArtifactPanel::onConfirm()
{
    CEGUI::Window* item = selectedItem();
    if (!canAct() || ready || !item || item->isDisabled()) return;
    const std::u16string name = artifactName(equippedArtifact());
    const std::u16string cursor = itemText(selection);
    if (!name.empty() && name == cursor) {
        equip(-1);
        return;
    }
    pendingArtifact = artifactByName(cursor);
}

// Settles the pending choice: true writes it, false drops it. Either way the panel accepts keys
// and the ready state again.
void QELArtifactPanel::applyPending(bool write)
{
    if (write && pendingArtifact != -1) equip(pendingArtifact);
    pendingArtifact = -1;
}

// Writes the same artifact, or -1 to take it off, for every active player of the side, and online
// sends each changed slot. The mark and the sound are left to the next update.
void QELArtifactPanel::equip(int32_t artifact)
{
    const bool campaign = !host || host->gameMode() == 0;
    for (const auto& [player, on] : active) {
        if (!on) continue;
        int32_t slot = slotOf(player);
        // Equipping falls back on the campaign slot; taking off skips a player without one.
        if (slot < 0) {
            if (artifact == -1 && !campaign) continue;
            slot = 1;
        }
        Profile::setProfileStat(slot, STAT_ARTIFACT, artifact);
        if (host && host->isOnline()) host->sendProfile(slot);
    }
}

// Refused during a roll and while a choice is pending, so nobody becomes ready with an artifact
// that is not yet written. Online it sends only while the host has not reported ready; offline it
// sets the flag directly.
void QELArtifactPanel::setReady(bool flag)
{
    if (!canAct() || !inputEnabled || isRolling() || pendingArtifact != -1) return;
    if (host && host->isOnline()) {
        if (!ready) host->sendReady(firstPlayer(), flag);
        return;
    }
    ready = flag;
}
