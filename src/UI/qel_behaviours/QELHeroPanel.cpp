/*
 * Shows one panel of the hero selection and turns mouse and key input into changes for the player
 * positioned on it. The player's hero, lock and ready state live in the records of the behaviour;
 * the panel writes only the hero itself and asks the behaviour for the rest. The setters take the
 * windows and sprites, after which createButtons lays hidden buttons over them and connects the
 * handlers. From then on update redraws the panel from the record, so handlers change data and
 * leave most of the drawing to it.
 */
#include "QELHeroPanel.h"

#include <CEGUI/CEGUI.h>

#include "HeroSelectBehaviour.h"
#include "engine/core/PPlatform.h"
#include "foundation/GuiLock.h"
#include "foundation/InputMapping/GameInputs.h"
#include "foundation/InputMapping/MenuKeyCodes.h"
#include "foundation/Locale/ILocale.h"
#include "foundation/Menu/IMenuState.h"
#include "foundation/Presentation/Sprite.h"
#include "guirenderer/VorneWidgets.h"
#include "src/Saves/Profile.h"

namespace {
const char* const CUE_SCROLL = "Orvix_SFX/UI/Menu_Scroll";

double frameTimer() { return ZEMA::PTimer::getFrameTime(); }
double (*g_clock)() = &frameTimer;

void show(Sprite* s, bool visible)
{
    if (s) s->setVisible(visible);
}
void text(CEGUI::Window* w, const std::u16string& t)
{
    if (w) IMenuState::setWindowText(w, t);
}
void showWin(CEGUI::Window* w, bool visible)
{
    if (w) IMenuState::showWindow(w, visible);
}
std::u16string wide(const std::wstring& w) { return std::u16string(w.begin(), w.end()); }
}

// Null puts the frame timer back. The clock paces only the key repeat and is shared by all panels.
void QELHeroPanel::setClock(double (*clock)()) { g_clock = clock ? clock : &frameTimer; }

QELHeroPanel::~QELHeroPanel() { confirmations.clear(); }

// Windows and sprites are borrowed, so they are forgotten and not destroyed. The behaviour and the
// panel index go too and must be set again before the panel shows anything.
void QELHeroPanel::clear()
{
    DeckBehaviour::clear();
    // Confirmations survive a reset: only the destructor forgets them.
    for (CEGUI::Window** w : {&leftArrowButton, &rightArrowButton, &portraitButton, &selectButton, &backButton,
                              &hoverArea, &stripButton, &waitingBox, &waitingText, &portraitName, &playerNameWindow,
                              &levelWindow, &spellIcon, &spellFrame, &spellTitle, &spellDescription})
        *w = nullptr;
    for (Sprite** s : {&stripSprite, &centrePortrait, &leftPortrait, &rightPortrait, &readyIcon, &buttonIcon,
                       &voiceIcon, &leftBlock, &centreBlock, &rightBlock, &leftArrow, &rightArrow, &loadingIcon,
                       &backSprite, &cursorLeft, &cursorRight})
        *s = nullptr;
    for (int i = 0; i < 4; ++i) nameWindows[i] = nameFrames[i] = nullptr;
    behaviour = nullptr;
    panelIndex = -1;
    // -1 means no hero seen yet, so followRemoteHero does not take the first one it sees for a
    // turn.
    lastHero = -1;
    arrowFlashCounter = 0;
    arrowFlashLength = 15;
    leftArrowAnimation = rightArrowAnimation = 0;
    loadingAngle = 0.0f;
    loadingCounter = 0;
    // A negative deadline means no direction key is held, so the next press acts at once.
    keyRepeatDeadline = -1.0;
}

// ---------------------------------------------------------------- set-up

void QELHeroPanel::setPortraitSprites(Sprite* left, Sprite* centre, Sprite* right)
{
    leftPortrait = left;
    centrePortrait = centre;
    rightPortrait = right;
    for (Sprite* side : {left, right}) {
        if (!side) continue;
        side->setScale(0.75f, 0.75f);
        side->setAlpha(0.6f);
    }
    show(left, false);
    show(centre, false);
    show(right, false);
}

void QELHeroPanel::setArrowSprites(Sprite* left, Sprite* right)
{
    leftArrow = left;
    rightArrow = right;
    show(left, false);
    show(right, false);
}

// A null array clears all four entries; otherwise it must hold four, though single ones may be
// null.
void QELHeroPanel::setNameWindows(Sprite* strip, CEGUI::Window* const names[4])
{
    stripSprite = strip;
    for (int i = 0; i < 4; ++i) nameWindows[i] = names ? names[i] : nullptr;
}

void QELHeroPanel::setReadyIconSprite(Sprite* sprite)
{
    readyIcon = sprite;
    show(sprite, false);
    if (sprite) sprite->playAnimation(1);
}

void QELHeroPanel::setButtonIconSprite(Sprite* sprite)
{
    buttonIcon = sprite;
    show(sprite, false);
}

// Animation 3 is also what update plays while nobody is positioned here, so the icon starts in
// that state.
void QELHeroPanel::setVoiceSprite(Sprite* sprite)
{
    voiceIcon = sprite;
    if (sprite) {
        sprite->playAnimation(3);
        sprite->setVisible(true);
    }
}

// These signs lie over portraits that are available but barred; showPortrait decides when they
// appear. The side ones are scaled to match the smaller side portraits.
void QELHeroPanel::setBlockSprites(Sprite* left, Sprite* centre, Sprite* right)
{
    leftBlock = left;
    centreBlock = centre;
    rightBlock = right;
    for (Sprite* s : {left, centre, right}) show(s, false);
    for (Sprite* side : {left, right}) {
        if (!side) continue;
        side->setScale(0.75f, 0.75f);
        side->setColor(0.5f, 0.5f, 0.5f, 1.0f);
    }
}

// The window given here serves as the button only until createButtons, which replaces it with a
// button the size of the attached sprite.
void QELHeroPanel::setBackButton(CEGUI::Window* window)
{
    backButton = window;
    if (window) backSprite = IMenuState::attachSpriteByIndex(window, 67, IMenuState::DEPTH_BY_WINDOW);
}

// Puts the real button at the centre of a placeholder window, which is then hidden: a placeholder
// at x 100 with width 80 gives a centre of 140. Call it before createButtons, which connects the
// button and adds its height to the hover area.
void QELHeroPanel::createSelectButton(CEGUI::Window* root, CEGUI::Window* place)
{
    if (!root || !place) return;
    GuiLock lock;
    const CEGUI::Rectf area = place->getUnclippedOuterRect().get();
    selectButton = IMenuState::createLabelButton(root, area.left() + area.getWidth() * 0.5f,
                                                 area.top() + area.getHeight() * 0.5f, u"Select");
    showWin(place, false);
}

void QELHeroPanel::setLoadingWindow(CEGUI::Window* window)
{
    if (!window) return;
    loadingIcon = IMenuState::attachSpriteByIndex(window, 46, IMenuState::DEPTH_BY_WINDOW);
    show(loadingIcon, false);
}

// The icon's sprite is not kept in a field; update looks it up again through its window to change
// the picture.
void QELHeroPanel::setSpellWindows(CEGUI::Window* icon, CEGUI::Window* frame, CEGUI::Window* title,
                                   CEGUI::Window* description)
{
    spellIcon = icon;
    spellFrame = frame;
    spellTitle = title;
    spellDescription = description;
    showWin(icon, false);
    showWin(frame, false);
    if (icon) IMenuState::attachSpriteByIndex(icon, 128, IMenuState::DEPTH_BY_WINDOW);
}

void QELHeroPanel::setNameFrameWindows(CEGUI::Window* const frames[4])
{
    for (int i = 0; i < 4; ++i) {
        nameFrames[i] = frames ? frames[i] : nullptr;
        if (!nameFrames[i]) continue;
        IMenuState::attachSpriteByIndex(nameFrames[i], 54, IMenuState::DEPTH_BY_WINDOW);
        showWin(nameFrames[i], false);
    }
}

void QELHeroPanel::setWaitingWindows(CEGUI::Window* box, CEGUI::Window* textWindow)
{
    waitingBox = box;
    waitingText = textWindow;
    if (box) IMenuState::attachSpriteByIndex(box, 53, IMenuState::DEPTH_BY_WINDOW);
}

namespace {
// The hover area surrounds the portrait, the arrows and the select button and only follows the
// pointer: it lies under every button of the container, and stays there when clicked, so that the
// buttons inside it take their clicks.
void placeUnderButtons(CEGUI::Window* area)
{
    CEGUI::Window* container = area ? area->getParent() : nullptr;
    if (!container || container->getChildCount() == 0) return;
    // Nothing in the container has been clicked yet: its first child is the one drawn at the back.
    area->moveBehind(container->getChildAtIdx(0));
    // Ordering is switched off only after the move, since CEGUI ignores moveBehind on a window
    // that has it disabled.
    area->setZOrderingEnabled(false);
}
} // namespace

// Call this once, after the behaviour, the panel index, the sprites and the select button are in
// place: buttons are sized from the sprites as they are now, and a second call would connect the
// select button's handlers twice. Missing sprites simply get no button.
void QELHeroPanel::createButtons(CEGUI::Window* root)
{
    if (!root) return;
    GuiLock lock;
    using CEGUI::Event;
    using CEGUI::Window;
    // In match type 4 the name strip is the clickable target for taking the panel; in the others a
    // wide hover area is made instead.
    const bool strip = behaviour && behaviour->getHost() && behaviour->getHost()->matchType() == 4;
    if (centrePortrait && panelIndex >= 0 && !portraitButton) {
        portraitButton = IMenuState::spriteButtonRect(root, centrePortrait);
        if (portraitButton) portraitButton->setID(static_cast<unsigned>(panelIndex));
    }
    if (leftArrow) leftArrowButton = IMenuState::spriteButtonRect(root, leftArrow);
    if (rightArrow) rightArrowButton = IMenuState::spriteButtonRect(root, rightArrow);
    if (backSprite) backButton = IMenuState::spriteButtonRect(root, backSprite);
    if (strip && stripSprite) {
        stripButton = IMenuState::spriteButtonRect(root, stripSprite);
    } else if (portraitButton) {
        // Three portraits wide, from the portrait's top down past the select button.
        const CEGUI::Rectf p = portraitButton->getUnclippedOuterRect().get();
        const float selectHeight = selectButton ? selectButton->getPixelSize().d_height : 0.0f;
        // For a portrait at x 300, y 100, 200 wide and 240 high, with a select button 40 high, the
        // area starts at x 100, y 100 and measures 600 by 280.
        hoverArea = IMenuState::createHiddenButton(root, p.left() - p.getWidth(), p.top(), p.getWidth() * 3.0f,
                                                   p.getHeight() + selectHeight);
        placeUnderButtons(hoverArea);
    }
    if (selectButton) {
        cursorLeft = IMenuState::attachSpriteByIndex(selectButton, 55, IMenuState::DEPTH_BY_WINDOW);
        show(cursorLeft, false);
        selectButton->subscribeEvent(Window::EventMouseButtonDown, Event::Subscriber(&QELHeroPanel::onSelectDown, this));
        selectButton->subscribeEvent(Window::EventMouseMove, Event::Subscriber(&QELHeroPanel::onHover, this));
    }
    auto sub = [this](Window* w, const CEGUI::String& name, bool (QELHeroPanel::*fn)(const CEGUI::EventArgs&)) {
        if (w) w->subscribeEvent(name, Event::Subscriber(fn, this));
    };
    sub(leftArrowButton, Window::EventMouseButtonDown, &QELHeroPanel::onArrowLeftDown);
    sub(rightArrowButton, Window::EventMouseButtonDown, &QELHeroPanel::onArrowRightDown);
    sub(leftArrowButton, Window::EventMouseButtonUp, &QELHeroPanel::onArrowLeftUp);
    sub(rightArrowButton, Window::EventMouseButtonUp, &QELHeroPanel::onArrowRightUp);
    // Leaving the arrow counts as letting go, because a release outside the button would not reach
    // it and the arrow would stay lit.
    sub(leftArrowButton, Window::EventMouseLeavesSurface, &QELHeroPanel::onArrowLeftUp);
    sub(rightArrowButton, Window::EventMouseLeavesSurface, &QELHeroPanel::onArrowRightUp);
    sub(portraitButton, Window::EventMouseButtonDown, &QELHeroPanel::onPortraitDown);
    sub(backButton, Window::EventMouseButtonDown, &QELHeroPanel::onBackDown);
    sub(backButton, Window::EventMouseMove, &QELHeroPanel::onBackMove);
    sub(backButton, Window::EventMouseLeavesSurface, &QELHeroPanel::onBackLeave);
    sub(stripButton, Window::EventMouseButtonDown, &QELHeroPanel::onStripDown);
    // Each button covers part of the hover area and receives the pointer in its place, so all of
    // them have to report hovering themselves.
    for (Window* w : {hoverArea, stripButton, portraitButton, leftArrowButton, rightArrowButton, backButton})
        sub(w, Window::EventMouseMove, &QELHeroPanel::onHover);
}

// ---------------------------------------------------------------- queries

int32_t QELHeroPanel::positionedPlayer() const
{
    return behaviour ? behaviour->findPlayerOnPanel(panelIndex, true) : -1;
}

// Uses find so that asking about an unknown player does not add an entry.
bool QELHeroPanel::isPlayerConfirmed(int32_t player) const
{
    const auto it = confirmations.find(player);
    return it != confirmations.end() && it->second;
}

// With nobody positioned no hero is available, and for a computer player every hero is. For others
// bits 0, 2, 4, 6 and 8 (0x155) are added to the player's own unlock mask, so they count even when
// that mask is 0.
bool QELHeroPanel::isHeroAvailable(int32_t hero) const
{
    const int32_t f = positionedPlayer();
    if (f < 0) return false;
    const HeroSelectPlayer& p = behaviour->record(f);
    if (p.computer) return true;
    return Profile::isHeroAvailable(hero, static_cast<int32_t>(p.unlockMask | 0x155u));
}

// A hero is blocked when it is unavailable or belongs to another faction than the one the panel is
// locked to; a negative lock allows all factions. The availability test comes first because it
// also rules out a missing behaviour and an empty panel.
bool QELHeroPanel::isHeroBlocked(int32_t hero) const
{
    if (!isHeroAvailable(hero)) return true;
    const int32_t locked = behaviour->lockedFactionOfPanel(panelIndex);
    return locked >= 0 && Profile::heroFaction(hero) != locked;
}

// Walks the ring of codes 0 to 31 and counts only available heroes, so the sign of steps gives the
// direction and its size the number of heroes passed. From code 0 a step of -1 wraps to 31 and
// goes down past the codes from HERO_CODES up. Without a positioned player the hero comes back
// unchanged.
int32_t QELHeroPanel::stepHero(int32_t hero, int32_t steps) const
{
    const int32_t f = positionedPlayer();
    if (steps == 0 || f < 0) return hero;
    const HeroSelectPlayer& p = behaviour->record(f);
    uint32_t mask = p.unlockMask ? p.unlockMask : 0x155u;
    // The local human player can also turn to the heroes of bits 10 to 15. isHeroAvailable does
    // not add these bits, so a hero reached here may still be shown as unavailable.
    if (!p.computer && f == behaviour->getLocalPlayer()) mask |= 0xF000u | 0x0C00u;
    const int32_t direction = steps > 0 ? 1 : -1;
    int32_t left = steps > 0 ? steps : -steps;
    int32_t code = hero;
    // Thirty-two codes make one turn; a mask without any hero ends after one.
    for (int32_t guard = 0; left > 0 && guard < 32 * (left + 1); ++guard) {
        code += direction;
        if (code < 0) code = 31;
        if (code > 31) code = 0;
        if (code >= HERO_CODES) continue;
        if (Profile::isHeroAvailable(code, static_cast<int32_t>(mask))) --left;
    }
    return code;
}

// In an offline one-versus-one both panels are worked from the same machine, so the answer is yes
// even for player -1; callers must check for an empty panel themselves. Otherwise only the local
// human player qualifies.
bool QELHeroPanel::canUseButtons(int32_t player) const
{
    if (!behaviour) return false;
    if (behaviour->isOfflineOneVsOne()) return true;
    if (player < 0 || player >= HeroSelectBehaviour::MAX_PLAYERS) return false;
    return !behaviour->record(player).computer && player == behaviour->getLocalPlayer();
}

// Offline one-versus-one has one active side at a time: false belongs to panel 0 and true to panel
// 1. The test for a negative player comes first, as it also covers a missing behaviour.
bool QELHeroPanel::isSelectable(int32_t f) const
{
    if (f < 0 || behaviour->record(f).computer) return false;
    if (!behaviour->isOfflineOneVsOne()) return true;
    const bool side = behaviour->getActiveSide();
    return (side && panelIndex == 1) || (!side && panelIndex == 0);
}

// ---------------------------------------------------------------- actions

void QELHeroPanel::setArrowAnimation(Sprite* arrow, int32_t animation)
{
    if (arrow == leftArrow) leftArrowAnimation = animation;
    if (arrow == rightArrow) rightArrowAnimation = animation;
    if (arrow) arrow->playAnimation(animation);
}

// Writes the new hero straight into the record; the next update draws it. A locked hero cannot be
// turned.
void QELHeroPanel::stepHeroByMouse(int32_t direction)
{
    const int32_t f = positionedPlayer();
    if (f < 0) return;
    HeroSelectPlayer& p = behaviour->record(f);
    if (p.heroLocked) return;
    int32_t hero = stepHero(p.hero, direction);
    // stepHero may stop at a hero that isHeroAvailable refuses, so the mouse goes on in the same
    // direction, at most ten more times. The keys do not do this.
    for (int32_t retry = 0; retry < 10 && !isHeroAvailable(hero); ++retry) hero = stepHero(hero, direction);
    p.hero = hero;
    setArrowAnimation(direction < 0 ? leftArrow : rightArrow, 1);
    Behaviour::playSound(CUE_SCROLL);
}

// Undoes one stage for each press: first the ready state, then the hero lock, then the place on
// the panel. Once the ready state has been sent nothing can be taken back here.
void QELHeroPanel::stepBack()
{
    const int32_t f = positionedPlayer();
    if (f < 0 || !canUseButtons(f)) return;
    const HeroSelectPlayer& p = behaviour->record(f);
    if (p.readySent) return;
    if (p.heroLocked && p.ready)
        behaviour->withdrawReady(f);
    else if (p.heroLocked)
        behaviour->unlockHero(f);
    else
        behaviour->requestLeave(f);
}

// The counterpart of stepBack: the first press asks for the hero lock, the next sets ready, and
// further presses do nothing.
void QELHeroPanel::pressSelect()
{
    const int32_t f = positionedPlayer();
    if (f < 0) return;
    const HeroSelectPlayer& p = behaviour->record(f);
    if (!p.heroLocked)
        behaviour->requestHeroLock(f);
    else if (!p.ready)
        behaviour->setReady(f);
}

// A click on the portrait asks for the lock but never sets ready, which takes the select button.
void QELHeroPanel::pressPortrait()
{
    const int32_t f = positionedPlayer();
    if (f < 0 || !canUseButtons(f)) return;
    const HeroSelectPlayer& p = behaviour->record(f);
    if (!(p.heroLocked && p.ready)) behaviour->requestHeroLock(f);
}

// Runs on every pointer move over the panel, so the same request is repeated while the pointer
// stays here. Offline one-versus-one it switches the active side; otherwise it asks for this panel
// on behalf of the local player.
void QELHeroPanel::hover()
{
    if (!behaviour) return;
    if (behaviour->isOfflineOneVsOne())
        behaviour->setActiveSide(panelIndex == 1);
    else
        behaviour->requestPanel(behaviour->getLocalPlayer(), panelIndex);
}

// The handlers return false, so CEGUI does not count the event as handled by them.
bool QELHeroPanel::onArrowLeftDown(const CEGUI::EventArgs&) { stepHeroByMouse(-1); return false; }
bool QELHeroPanel::onArrowRightDown(const CEGUI::EventArgs&) { stepHeroByMouse(1); return false; }
bool QELHeroPanel::onArrowLeftUp(const CEGUI::EventArgs&) { setArrowAnimation(leftArrow, 0); return false; }
bool QELHeroPanel::onArrowRightUp(const CEGUI::EventArgs&) { setArrowAnimation(rightArrow, 0); return false; }
bool QELHeroPanel::onPortraitDown(const CEGUI::EventArgs&) { pressPortrait(); return false; }
bool QELHeroPanel::onBackDown(const CEGUI::EventArgs&) { stepBack(); return false; }
// Moving over the back button lights its sprite until onBackLeave, and still counts as hovering
// over the panel.
bool QELHeroPanel::onBackMove(const CEGUI::EventArgs&)
{
    if (backSprite) backSprite->playAnimation(1);
    hover();
    return false;
}
bool QELHeroPanel::onBackLeave(const CEGUI::EventArgs&)
{
    if (backSprite) backSprite->playAnimation(0);
    return false;
}
bool QELHeroPanel::onSelectDown(const CEGUI::EventArgs&) { pressSelect(); return false; }
bool QELHeroPanel::onStripDown(const CEGUI::EventArgs&)
{
    if (behaviour) behaviour->lockPosition(behaviour->getLocalPlayer());
    return false;
}
bool QELHeroPanel::onHover(const CEGUI::EventArgs&) { hover(); return false; }

// ---------------------------------------------------------------- keys

void QELHeroPanel::onKeyDown(int32_t code)
{
    const int32_t p = Behaviour::guiPlayer();
    if (p < 0 || p >= HeroSelectBehaviour::MAX_PLAYERS || !behaviour || !isActive(p)) return;
    if (behaviour->getPanelOfPlayer(p) < 0 || positionedPlayer() != p) return;
    HeroSelectPlayer& r = behaviour->record(p);
    if (r.heroLocked) return;
    const bool left = code == getMenuKeyCode("Left"), right = !left && code == getMenuKeyCode("Right");
    // The first press acts at once; key events from holding the key are dropped until
    // KEY_REPEAT_SECONDS have passed since the last step. Both directions share one deadline.
    if ((left || right) && (keyRepeatDeadline < 0.0 || g_clock() >= keyRepeatDeadline)) {
        setArrowAnimation(left ? leftArrow : rightArrow, 1);
        keyRepeatDeadline = g_clock() + KEY_REPEAT_SECONDS;
        r.hero = stepHero(r.hero, left ? -1 : 1);
        Behaviour::playSound(CUE_SCROLL);
    } else if (code == getMenuKeyCode("MenuOkContinue")) {
        // Confirming by key only marks the player as confirmed; the lock is not requested here,
        // unlike in pressSelect.
        setPlayerConfirmed(p, true);
    }
}

// Releasing either direction key clears the shared deadline, so quick single presses are never
// held back by the repeat delay.
void QELHeroPanel::onKeyUp(int32_t code)
{
    const int32_t p = Behaviour::guiPlayer();
    if (p < 0 || !isActive(p)) return;
    if (code == getMenuKeyCode("Left")) setArrowAnimation(leftArrow, 0);
    if (code == getMenuKeyCode("Right")) setArrowAnimation(rightArrow, 0);
    if (code == getMenuKeyCode("Left") || code == getMenuKeyCode("Right")) keyRepeatDeadline = -1.0;
}

// ---------------------------------------------------------------- view

void QELHeroPanel::showPortrait(int32_t hero, Sprite* sprite, Sprite* block, bool side)
{
    if (!sprite) return;
    sprite->setVisible(true);
    sprite->playAnimation(hero);
    const bool blocked = isHeroBlocked(hero);
    const float c = side || blocked ? 0.3f : 1.0f;
    sprite->setColor(c, c, c, 1.0f);
    show(block, isHeroAvailable(hero) && blocked);
}

void QELHeroPanel::updateWaitingBox(int32_t i)
{
    const bool nobody = positionedPlayer() < 0;
    showWin(waitingBox, nobody);
    // Online the box keeps its text until the session is connected; then, as offline, it names the
    // player awaited there (the name of one who has not come yet blinks).
    HeroSelectHost* host = behaviour->getHost();
    HeroSelectSession* session = host && host->isOnline() ? host->session() : nullptr;
    if (host && host->isOnline() && !(session && session->isConnected())) return;
    if (!nobody) {
        text(waitingText, u"");
        return;
    }
    HeroSelectNetPlayer netPlayer;
    // Online the session knows whether player i is there. Offline player 0 always counts as
    // present and the others from state 2 on; the name of an absent one is shown only in the lit
    // half of the blink.
    const bool hasDevice = session ? session->getPlayer(i, netPlayer) : i == 0 || behaviour->record(i).state >= 2;
    text(waitingText, hasDevice || behaviour->isBlinkOn() ? wide(behaviour->playerName(i)) : u"");
}

// Sorts the players into this panel's rows. One who is focused here but not yet positioned has the
// name in row i of the strip; once positioned, the row is emptied and the strip hidden, as the
// panel then shows the player itself.
void QELHeroPanel::updateNames()
{
    HeroSelectHost* host = behaviour->getHost();
    const bool online = host && host->isOnline();
    for (int32_t i = 0; i < behaviour->maxPlayers(); ++i) {
        const HeroSelectPlayer& r = behaviour->record(i);
        if (r.playerIndex >= 0 && r.focus == panelIndex) {
            if (!r.positioned) {
                show(stripSprite, true);
                const bool hasDevice = r.state >= 2 || i == 0;
                text(nameWindows[i], hasDevice || behaviour->isBlinkOn() ? wide(behaviour->playerName(i)) : u"");
                showWin(nameFrames[i], hasDevice);
            } else {
                text(nameWindows[i], u"");
                showWin(nameFrames[i], false);
                show(stripSprite, false);
            }
        } else {
            text(nameWindows[i], u"");
            showWin(nameFrames[i], false);
        }
        if (online || (r.playerIndex >= 0 && r.focus == panelIndex)) updateWaitingBox(i);
    }
}

// Sets the select and back buttons to the stage the player has reached. It does nothing without a
// select button, so the back button is not refreshed then either.
void QELHeroPanel::updateSelectButton()
{
    if (!behaviour || !selectButton) return;
    const int32_t f = positionedPlayer();
    const HeroSelectPlayer* p = f >= 0 ? &behaviour->record(f) : nullptr;
    GuiLock lock;
    const bool shown = p && canUseButtons(f);
    // The label changes with the stage: string 476 while a press would lock the hero, 474 once it
    // would set ready.
    IMenuState::setWindowText(selectButton, Locale::getString(0, p && p->heroLocked ? 474 : 476));
    IMenuState::showWindow(selectButton, shown);
    const bool selectable = isSelectable(f);
    if (auto* button = dynamic_cast<CEGUI::VorneButton*>(selectButton)) {
        // Reading p is sound here because isSelectable is false for an empty panel. The highlight
        // goes out when the player is locked and ready, as there is nothing left to press.
        if (selectable && !(p->heroLocked && p->ready))
            button->highlight();
        else
            button->unhighlight();
    }
    show(cursorLeft, selectable && shown);
    show(cursorRight, selectable && shown);
    const bool twoVsTwo = behaviour->isTwoVsTwo();
    // In two-versus-two the button is there from the start, since a player can still leave the
    // panel. Otherwise it appears only once there is a lock to undo.
    const bool back = p && !p->computer && canUseButtons(f) && (twoVsTwo || p->heroLocked);
    showWin(backButton, back);
    show(backSprite, back);
    // The strip takes clicks only while nobody is positioned on this panel.
    if (twoVsTwo && stripButton) stripButton->setEnabled(f < 0);
    // The side that is not active loses its lit arrows, which might otherwise stay on when the
    // pointer moves to the other panel.
    if (behaviour->isOfflineOneVsOne() && !selectable) {
        setArrowAnimation(leftArrow, 0);
        setArrowAnimation(rightArrow, 0);
    }
}

// Redraws the whole panel from the record on each call. With no valid hero it hides everything
// about heroes and stops early; the names, the icons and the buttons are refreshed in both cases.
void QELHeroPanel::update(float)
{
    if (!behaviour) return;
    updateNames();
    const int32_t f = positionedPlayer();
    const HeroSelectPlayer* p = f >= 0 ? &behaviour->record(f) : nullptr;
    const int32_t h = p ? p->hero : -1;
    show(readyIcon, p != nullptr);
    if (p && readyIcon) {
        // The icon has three rows of five factions: free, ready and blocked. Faction 3 plays 3
        // when free, 8 when ready and 13 when blocked, and ready wins over blocked.
        const int32_t u = p->heroLocked && p->ready ? 1 : isHeroBlocked(h) ? 2 : 0;
        readyIcon->playAnimation(Profile::heroFaction(h) + 5 * u);
        // The pad's button is shown only between lock and ready, when one more press is expected.
        show(buttonIcon, p->heroLocked && !p->ready && activeInputKind == INPUT_KIND_PAD);
    } else {
        show(buttonIcon, false);
    }
    if (voiceIcon) voiceIcon->playAnimation(p ? p->voiceStatus : 3);

    if (!p) {
        text(playerNameWindow, Locale::getString(0, 638));
        text(levelWindow, u"");
    } else {
        text(playerNameWindow, wide(behaviour->playerName(f)));
        // Runs after updateNames, which may just have shown a frame for another player focused
        // here; a positioned player hides them all.
        for (CEGUI::Window* frame : nameFrames) showWin(frame, false);
    }

    // An empty panel has h at -1 and ends here too, so p is not null in the code below.
    if (h < 0 || h >= HERO_CODES) {
        for (Sprite* s : {leftPortrait, centrePortrait, rightPortrait, leftArrow, rightArrow, leftBlock, centreBlock,
                          rightBlock})
            show(s, false);
        setArrowAnimation(leftArrow, 0);
        setArrowAnimation(rightArrow, 0);
        arrowFlashCounter = 0;
        text(portraitName, u"");
        showWin(spellIcon, false);
        showWin(spellFrame, false);
        text(spellTitle, u"");
        text(spellDescription, u"");
        // Needed before the early return, or the select and back buttons would stay visible after
        // the player has left.
        updateSelectButton();
        return;
    }
    showPortrait(h, centrePortrait, centreBlock, false);
    showWin(spellFrame, true);
    showWin(spellIcon, true);
    if (spellIcon)
        if (Sprite* icon = IMenuState::findWindowSprite(spellIcon)) icon->playAnimation(h);
    text(spellDescription, Locale::getString(0, Profile::heroDescriptionTextId(h)));
    text(spellTitle, Locale::getString(0, Profile::heroBannerTextId(h)));
    // An unavailable hero keeps its dark portrait and spell text but does not show its name.
    text(portraitName, isHeroAvailable(h) ? Locale::getString(0, Profile::heroNameTextId(h)) : u"");
    if (leftPortrait && rightPortrait) {
        // Once locked only the centre portrait remains. Until then the neighbours come from
        // stepHero, so they are the heroes the next key press would reach.
        if (p->heroLocked) {
            for (Sprite* s : {leftPortrait, rightPortrait, leftArrow, rightArrow, leftBlock, centreBlock, rightBlock})
                show(s, false);
            setArrowAnimation(leftArrow, 0);
            setArrowAnimation(rightArrow, 0);
            arrowFlashCounter = 0;
        } else {
            showPortrait(stepHero(h, -1), leftPortrait, leftBlock, true);
            showPortrait(stepHero(h, 1), rightPortrait, rightBlock, true);
            show(leftArrow, true);
            show(rightArrow, true);
            followRemoteHero(f, h);
        }
    }
    updateSelectButton();
}

// Lights an arrow when a player on another machine changes hero, working out the direction from
// the hero seen last. It leaves early offline and for the local player, whose own input lights the
// arrows.
void QELHeroPanel::followRemoteHero(int32_t f, int32_t h)
{
    HeroSelectHost* host = behaviour->getHost();
    HeroSelectSession* session = host && host->isOnline() ? host->session() : nullptr;
    HeroSelectNetPlayer local;
    if (!session || !session->getPlayer(session->localController(), local) || f == session->localController()) return;
    // Another machine's player turned through the heroes: the arrow of the shorter way lights up
    // for a while, as it would under the player's own hand.
    if (lastHero != -1 && lastHero != h) {
        // Counts the steps from the old hero to the new one both ways round: 2 to the left against
        // 8 to the right means left. The limit of HERO_CODES ends the search when the new hero
        // cannot be reached, and equal counts light nothing.
        int32_t left = 0, right = 0;
        for (int32_t c = lastHero; c != h && left < HERO_CODES; c = stepHero(c, -1)) ++left;
        for (int32_t c = lastHero; c != h && right < HERO_CODES; c = stepHero(c, 1)) ++right;
        if (left != right) {
            const bool leftWay = left < right;
            // If that arrow is still lit from the last turn it stays on with a length of 15; a
            // newly lit one gets 22. The counter restarts in both cases, so steady turning keeps
            // the arrow lit.
            if ((leftWay ? leftArrowAnimation : rightArrowAnimation) == 1) {
                arrowFlashLength = 15;
            } else {
                setArrowAnimation(leftWay ? leftArrow : rightArrow, 1);
                setArrowAnimation(leftWay ? rightArrow : leftArrow, 0);
                arrowFlashLength = 22;
            }
            arrowFlashCounter = 0;
            Behaviour::playSound(CUE_SCROLL);
        }
    }
    // Counts updates, not seconds. With a length of 22 the arrow goes out on the 23rd update,
    // counting the one that lit it.
    if ((leftArrowAnimation == 1 || rightArrowAnimation == 1) && ++arrowFlashCounter > arrowFlashLength) {
        setArrowAnimation(leftArrow, 0);
        setArrowAnimation(rightArrow, 0);
        arrowFlashCounter = 0;
        arrowFlashLength = 15;
    }
    lastHero = h;
}
