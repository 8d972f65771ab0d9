/*
 * Drives one shared popup object through many showings: setup stores what to show, enter picks the
 * layout for that type and fills it, update polls input and carries out closing, and exit undoes
 * what enter attached. The layouts are built once in the constructor and reused, so the window
 * pointers, navigations and flags have to be reset for each showing. Accepting or declining writes
 * army and artifact choices into the profile, while resource popups change the stock as soon as
 * they open. CEGUI work is done under GuiLock, and closing normally goes through requestPop, which
 * update completes at the end of its step.
 */
#include "src/Game/CompleteState.h"

#include <CEGUI/CEGUI.h>

#include <string>

#include "src/Game/MenuState/common/MenuPromptState.h"
#include "src/Game/MenuState/common/QELEventListener.h"
#include "src/Game/MenuState/common/MenuServices.h"
#include "src/Game/MenuState/common/MenuPolling.h"
#include "src/Game/MenuState/campaign/ResourceRewards.h"
#include "src/Game/MenuState/common/MenuResources.h"
#include "foundation/BgEffect.h"
#include "foundation/GameStateMachine/GameStateMachine.h"
#include "foundation/GuiLock.h"
#include "foundation/InputMapping/GameInputs.h"
#include "foundation/Locale/ILocale.h"
#include "foundation/Managers/MusicDirector.h"
#include "foundation/Managers/SoundSystem.h"
#include "foundation/Menu/CEGUIManager.h"
#include "foundation/Util.h"
#include "src/Engine.h"
#include "src/Game/MapState/BattleReturn.h"
#include "src/Game/MapState/MapState.h"
#include "src/Game/PuzzleState/BattleServices.h"
#include "src/Game/PuzzleState/Entities/Units.h"
#include "src/Game/PuzzleState/PuzzleState.h"
#include "src/Game/PuzzleState/TutorialMgr.h"
#include "src/Saves/Profile.h"
#include "src/UI/qel_behaviours/ClickableOverlayManager.h"
#include "guirenderer/Gui07.h"

namespace {

// Player index handed to the navigation objects.
constexpr int32_t kPlayer = 0;
// Profile slot whose stats hold the army and the equipped artifact here; setup also falls back to
// it when there is no local team.
constexpr int32_t kHeroSlot = 1;
constexpr int32_t kStatCampaign = 0;
constexpr int32_t kArtifactSprite = 581;

// Shared by every showing and not owned here: the popup pushes this screen but does not delete it.
GameState* g_armyScreen = nullptr;

// These values index both kBindingFiles and the bindings array, so the enum and the file list must
// keep the same order.
enum Binding { BIND_MESSAGE, BIND_LOST, BIND_RECEIVED, BIND_UNIT, BIND_ARTIFACT };
const char* const kBindingFiles[5] = {"popup_message.xml", "popup_resource_lost.xml", "popup_resource_receive.xml",
                                      "popup_unit_receive.xml", "popup_artifact_receive_equip.xml"};

// Digits and the minus sign are ASCII, so widening each char gives correct UTF-16; -25 becomes
// three code units.
std::u16string decimal(int32_t value)
{
    const std::string text = std::to_string(value);
    return std::u16string(text.begin(), text.end());
}

// Types 0 to 2 are core and 3 to 8 elite. A negative number, as an empty slot holds, is neither.
bool isCoreType(int32_t unitType) { return unitType >= 0 && unitType <= 2; }
bool isEliteSlotType(int32_t unitType) { return unitType >= 3 && unitType <= 8; }

// The third action may be null for callers with only two. Evaluation stops at the first pressed
// action.
bool anyOf(const char* a, const char* b, const char* c)
{
    return MenuPolling::pressed(a) || MenuPolling::pressed(b) || (c && MenuPolling::pressed(c));
}

} // namespace

// ---- rules ----------------------------------------------------------------------------------------

int32_t CompleteState::eliteUnitValueStat(int32_t unitType)
{
    switch (unitType) {
    case 3: return 21;
    case 4: return 23;
    case 5: return 29;
    case 6: return 25;
    case 7: return 27;
    case 8: return 29;
    default: return 0;
    }
}

// Ids 0 to 9 get their faction's row, so id 3 with faction 2 gives 575. Ids from 10 up, negative
// ids and unknown factions share row 581.
int32_t CompleteState::artifactSpriteIndex(int32_t artifactId, int32_t faction)
{
    if (artifactId >= 10 || artifactId < 0) return kArtifactSprite;
    static const int32_t kByFaction[5] = {587, 584, 575, 578, 590};
    return faction >= 0 && faction < 5 ? kByFaction[faction] : kArtifactSprite;
}

int32_t CompleteState::artifactTextFile(int32_t faction)
{
    static const int32_t kFiles[5] = {16, 24, 12, 20, 28};
    return faction >= 0 && faction < 5 ? kFiles[faction] : -1;
}

// ---- the factory ----------------------------------------------------------------------------------

void createCompleteState(Engine* engine)
{
    // setPopupInstances takes all three shared popups at once, so the prompt and the critical
    // message are read back and passed again to keep them registered.
    auto* state = new CompleteState;
    state->engine = engine;
    engine->completeState = state;
    setPopupInstances(promptInstance(), criticalMessageInstance(), state);
}

// The engine deletes the popup with the other shared popups.
void forgetCompleteState(Engine*) { setPopupInstances(promptInstance(), criticalMessageInstance(), nullptr); }

// The one popup is the shared popups' completion state.
CompleteState* completePopup() { return static_cast<CompleteState*>(completeStateInstance()); }

bool pushCompletePopup(int32_t type, int32_t id, int32_t second, int32_t third)
{
    // Without a created popup the result is false and nothing is logged.
    CompleteState* popup = completePopup();
    if (!popup) return false;
    // The scan comes before setup because there is only one object: describing a new popup while
    // it is on the stack would overwrite the type and values of the one being shown.
    for (int32_t i = 0; i < GameStateMachine::depth(); ++i)
        if (GameStateMachine::stateAt(i) == popup) {
            logAssert("!onStack", __FILE__, __func__, __LINE__, "CompleteState already on stack\n");
            return false;
        }
    // Must come before the push, since preload and enter choose layout, texts and rewards from
    // these values.
    popup->setup(type, id, second, third);
    GameStateMachine::push(popup);
    return true;
}

void CompleteState::setArmyScreen(GameState* screen) { g_armyScreen = screen; }

// ---- life --------------------------------------------------------------------------------------------

CompleteState::CompleteState()
{
    displayName = "COMPLETE STATE";
    GuiLock lock;
    // Without a CEGUI system the layouts stay null; enter then finds no root and returns early.
    if (!CEGUI::System::getSingletonPtr()) return;
    for (const char* scheme : {"popup_resource.scheme", "popup_unit.scheme", "popup_artifact.scheme",
                               "messages_popup.scheme"})
        CEGUIManager::loadScheme(scheme, false);
    messageLayout = CEGUIManager::createLayout("messages_popup.layout");
    unitLayout = CEGUIManager::createLayout("popup_unit_receive.layout");
    resourceLayout = CEGUIManager::createLayout("popup_resource.layout");
    artifactLayout = CEGUIManager::createLayout("artifact_receive.layout");
    for (CEGUI::Window* layout : {messageLayout, unitLayout, resourceLayout, artifactLayout})
        if (layout) layout->hide();
    // Loaded by position, so bindings[BIND_UNIT] holds popup_unit_receive.xml.
    for (size_t i = 0; i < bindings.size(); ++i)
        bindings[i].load(std::string(MenuLayoutXml::MENU_DATA_DIRECTORY) + kBindingFiles[i]);
}

CompleteState::~CompleteState()
{
    // Unregisters only if this object is still the published one, so a replacement popup stays
    // registered.
    if (completeStateInstance() == this) setPopupInstances(promptInstance(), criticalMessageInstance(), nullptr);
    // The navigations refer to windows inside the layouts, so they are emptied before those
    // layouts are destroyed.
    page.clear();
    yesNo.clear();
    infoClick.clear();
    GuiLock lock;
    if (!CEGUI::System::getSingletonPtr()) return;
    for (CEGUI::Window* layout : {messageLayout, unitLayout, resourceLayout, artifactLayout})
        if (layout) CEGUIManager::destroyLayout(layout);
}

void CompleteState::setup(int32_t newType, int32_t newId, int32_t newSecond, int32_t newThird)
{
    type = newType;
    id = newId;
    second = newSecond;
    third = newThird;
    if (type == UNIT_OFFER) {
        // In a battle the elite slots compared are those of the local team; with no battle, or a
        // negative team, slot 1 is used.
        const int32_t team = PuzzleState::instance() ? PuzzleState::instance()->getLocalTeam() : kHeroSlot;
        const int32_t slot = team >= 0 ? team : kHeroSlot;
        if (id == Profile::getProfileStat(slot, 14) || id == Profile::getProfileStat(slot, 17)) type = UNIT_INFO;
    }
}

// Gains and losses share a window layout and differ only in their binding file. An unlisted type
// gives null, which makes enter stop before touching the GUI.
CEGUI::Window* CompleteState::layoutOf(int32_t popupType) const
{
    switch (popupType) {
    case UNIT_OFFER:
    case UNIT_INFO: return unitLayout;
    case ARTIFACT_OFFER:
    case ARTIFACT_INFO: return artifactLayout;
    case RESOURCES_GAINED:
    case RESOURCES_LOST: return resourceLayout;
    case MESSAGE:
    case MESSAGE_OK: return messageLayout;
    default: return nullptr;
    }
}

MenuLayoutXml* CompleteState::bindingOf(int32_t popupType)
{
    switch (popupType) {
    case UNIT_OFFER:
    case UNIT_INFO: return &bindings[BIND_UNIT];
    case ARTIFACT_OFFER:
    case ARTIFACT_INFO: return &bindings[BIND_ARTIFACT];
    case RESOURCES_GAINED: return &bindings[BIND_RECEIVED];
    case RESOURCES_LOST: return &bindings[BIND_LOST];
    case MESSAGE:
    case MESSAGE_OK: return &bindings[BIND_MESSAGE];
    default: return nullptr;
    }
}

// Searches only below the open popup's root, so the result is null before enter and after exit.
CEGUI::Window* CompleteState::find(const char* name) const
{
    return root ? gui07::findChild(root, name) : nullptr;
}

bool CompleteState::isTop(const GameState* state) { return GameStateMachine::isTop(state); }

void CompleteState::loadOnce(PreloadContext*) { addResource(kArtifactSprite); }

// For artifact popups, second carries the faction: faction 2 loads text file 12. An unknown
// faction gives -1 and loads nothing.
void CompleteState::preload(PreloadContext*)
{
    if (type != ARTIFACT_OFFER && type != ARTIFACT_INFO) return;
    const int32_t file = artifactTextFile(second);
    if (file >= 0) Locale::load(file, clientLanguageIndex());
}

void CompleteState::enter()
{
    // The object is reused, so counters, flags and window pointers from the last showing are
    // cleared first. A stale popRequested would stop the new popup from closing.
    frames = 0.0f;
    questionPage = false;
    popRequested = false;
    m_pendingPop = 0;
    infoItem = pageButton = yesButton = noButton = infoWindow = nullptr;
    root = layoutOf(type);
    if (!root) return;
    {
        GuiLock lock;
        // The sheet that was active is remembered so that exit can put it back.
        m_savedSheet = gui07::setGUISheet(root);
        showWindow(root, true);
        // Drops key handlers before new ones are subscribed; a leftover one would handle each key
        // twice.
        root->removeEvent(CEGUI::Window::EventKeyDown);
    }
    switch (type) {
    case UNIT_OFFER:
    case UNIT_INFO:
    case ARTIFACT_OFFER:
    case ARTIFACT_INFO: {
        const bool unit = type == UNIT_OFFER || type == UNIT_INFO;
        {
            GuiLock lock;
            yesButton = find(unit ? "unitpopup_yes" : "artifactpopup_yes");
            noButton = find(unit ? "unitpopup_no" : "artifactpopup_no");
        }
        // Offers get both navigations now, but the yes/no one is not activated until the question
        // page opens.
        setupPageNavigation();
        if (type == UNIT_OFFER || type == ARTIFACT_OFFER) setupYesNoNavigation();
        showWindow(yesButton, false);
        showWindow(noButton, false);
        break;
    }
    case RESOURCES_GAINED:
    case RESOURCES_LOST: {
        CEGUI::Window *gold, *ore, *gems;
        {
            GuiLock lock;
            gold = find("resource_Gold");
            ore = find("resource_Ore");
            gems = find("resource_Gem");
        }
        setWindowText(gold, decimal(id));
        setWindowText(ore, decimal(second));
        setWindowText(gems, decimal(third));
        setupPageNavigation();
        // The stock changes on opening, not on confirming, so each push of a resource popup
        // applies its amounts once. The map's figures can only be refreshed after this.
        applyResourceChange(type, id, second, third);
        // The map's HUD stands behind the popup: its figures show the new stock at once.
        if (MapState* map = MapState::instance()) map->refreshResourceFigures();
        break;
    }
    case MESSAGE:
    case MESSAGE_OK: {
        CEGUI::Window* text;
        {
            GuiLock lock;
            text = find("messagepopup_text");
        }
        setWindowText(text, Locale::getString(0, id));
        // A plain MESSAGE gets no page navigation and ignores input, so other code has to take it
        // down.
        if (type == MESSAGE_OK) setupPageNavigation();
        break;
    }
    default: break;
    }

    if (type == UNIT_OFFER || type == UNIT_INFO) {
        CEGUI::Window *name, *quantity;
        {
            GuiLock lock;
            name = find("unitpopup_name");
            quantity = find("qtyUnit");
        }
        setWindowText(name, Locale::getString(0, Units::nameTextId(Profile::getProfileStat(kHeroSlot, 0), id)));
        showWindow(name, true);
        // For units, second is the quantity; anything below 1 hides the figure instead of showing
        // a zero.
        if (second >= 1) {
            setWindowText(quantity, decimal(second));
            showWindow(quantity, true);
        } else {
            showWindow(quantity, false);
        }
    } else if (type == ARTIFACT_OFFER || type == ARTIFACT_INFO) {
        CEGUI::Window *name, *description;
        {
            GuiLock lock;
            name = find("artifactpopup_name");
            description = find("artifactpopup_description");
        }
        setWindowText(name, Locale::getString(3, id));
        // Name and description lie 15 entries apart in the same text group: artifact 4 uses
        // strings 4 and 19.
        setWindowText(description, Locale::getString(3, id + 15));
        showWindow(name, true);
        showWindow(description, true);
    }

    // Applied after the texts are set and before the item and button visibility below, so those
    // later calls have the last word over the section.
    if (MenuLayoutXml* binding = bindingOf(type)) {
        GuiLock lock;
        binding->applySection(root, "init");
    }
    if (type == UNIT_OFFER || type == UNIT_INFO) {
        CEGUI::Window* item;
        {
            GuiLock lock;
            item = find("unitpopup_item");
        }
        playWindowSpriteAnimation(item, id);
        showWindow(item, true);
    } else if (type == ARTIFACT_OFFER || type == ARTIFACT_INFO) {
        CEGUI::Window* item;
        {
            GuiLock lock;
            item = find("artifactpopup_item");
        }
        // The sprite has to be attached before its animation starts. Artifact 12 uses sprite 581
        // with animation 2; artifact 3 of faction 1 uses sprite 584 with animation 3.
        attachSpriteByIndex(item, artifactSpriteIndex(id, second), DEPTH_BY_WINDOW);
        playWindowSpriteAnimation(item, artifactAnimation(id));
        showWindow(item, true);
        showWindow(yesButton, false);
        showWindow(noButton, false);
    } else if (type == MESSAGE || type == MESSAGE_OK) {
        CEGUI::Window* okHint;
        {
            GuiLock lock;
            okHint = find("messagepopup_infos_ok");
            for (const char* hidden : {"nobutton", "yesbutton", "background_yesno", "messagepopup_infos_yesno",
                                       "messagepopup_infos_backg"})
                showWindow(find(hidden), false);
        }
        showWindow(okHint, type == MESSAGE_OK);
    }
    attachInfoClick();
}

// Makes the whole 1920 by 1080 area one hidden button, the only item of the page navigation, so a
// click anywhere counts as confirming. Capturing input on the root keeps it from the windows
// behind the popup.
void CompleteState::setupPageNavigation()
{
    GuiLock lock;
    pageButton = createHiddenButton(root, 0.0f, 0.0f, 1920.0f, 1080.0f);
    page.clear();
    page.addItem(pageButton);
    page.refreshFocus();
    root->subscribeEvent(CEGUI::Window::EventKeyDown, CEGUI::Event::Subscriber(&NavigateBehaviour::onKeyDown, &page));
    page.setFocusIndex(0, kPlayer);
    page.activate(kPlayer);
    root->captureInput();
}

// Yes is added first and so has index 0, which is where the focus starts; the buttons must already
// have been looked up by enter.
void CompleteState::setupYesNoNavigation()
{
    GuiLock lock;
    yesNo.clear();
    yesNo.addItem(yesButton);
    yesNo.addItem(noButton);
    yesNo.setFocusIndex(0, kPlayer);
    root->subscribeEvent(CEGUI::Window::EventKeyDown, CEGUI::Event::Subscriber(&NavigateBehaviour::onKeyDown, &yesNo));
    yesNo.configure(1, 2, true);
    yesNo.refreshFocus();
}

// Makes the hint text at the popup's edge clickable. Each kind of popup names its hint window
// differently, and a layout without one simply gets no clickable hint.
void CompleteState::attachInfoClick()
{
    if (type == MESSAGE || !root) return;
    const char* name = "messagepopup_infos_ok";
    if (type == UNIT_OFFER || type == UNIT_INFO) name = "unitpopup_infos";
    else if (type == ARTIFACT_OFFER || type == ARTIFACT_INFO) name = "artifactpopup_infos";
    else if (type == RESOURCES_GAINED || type == RESOURCES_LOST) name = "resource_infos";
    {
        GuiLock lock;
        infoWindow = find(name);
    }
    if (!infoWindow) return;
    // String 537 is only a fallback for a hint that the layout or binding left without text.
    if (!findWindowText(infoWindow)) setWindowText(infoWindow, Locale::getString(0, 537));
    attachClickableOverlay(root, findWindowText(infoWindow), &infoClick, 0, kPlayer);
    // Stays null when the overlay added no item, which turns off the click branch in
    // handleCommonInput.
    infoItem = infoClick.size() > 0 ? infoClick.get(0) : nullptr;
    GuiLock lock;
    root->captureInput();
}

// ---- input ----------------------------------------------------------------------------------------

void CompleteState::update(float)
{
    handleInput();
    if (BgEffect::isCovered()) BgEffect::fadeFromColour(0.0f, 0.0f, 0.0f, 1.0f, false, false);
    // frames counts updates, not seconds; it is 0 only on the first update after enter, so the
    // collecting sound plays once per showing.
    if (frames == 0.0f && type == RESOURCES_GAINED) {
        SoundSystem::playEvent(resourceCollectSound(id, second, third));
    }
    frames += 1.0f;
    // Runs last so that a close requested by this update's input is handled in the same update.
    processPendingPop();
}

// Input counts only while the popup is on top, so a state pushed over it does not also trigger it.
void CompleteState::handleInput()
{
    if (!isTop(this) || type == MESSAGE) return;
    if (type == UNIT_OFFER || type == ARTIFACT_OFFER) {
        handleOfferInput();
    } else if (page.isEnabled(kPlayer) &&
               (page.wasActivated(kPlayer) || anyOf("MenuOkContinue", "MenuCancelBackAlt", "MenuCancelBack"))) {
        // The page's full-screen button takes the confirming key and a click anywhere.
        onConfirm();
    }
    // Clears the activation so that one click is not handled again on the next update.
    page.resetActivation(kPlayer);
    handleCommonInput();
}

// On the first page confirm, back or a click all lead to the question; nothing is accepted or
// declined there. On the question page an activated button decides, and back counts as declining.
void CompleteState::handleOfferInput()
{
    const bool back = anyOf("MenuCancelBack", "MenuCancelBackAlt", nullptr);
    const bool ok = MenuPolling::pressed("MenuOkContinue");
    if (!questionPage) {
        if (ok || back || page.wasActivated(kPlayer)) showQuestionPage();
    } else if (yesNo.wasActivated(kPlayer)) {
        // Accepts only when the yes button really has the focus; any other focus, including none,
        // declines.
        CEGUI::Window* focused = yesNo.getFocusedItem(kPlayer);
        if (focused && focused == yesButton) {
            if (type == UNIT_OFFER) acceptUnit();
            else acceptArtifact();
        } else {
            if (type == UNIT_OFFER) declineUnit();
            else declineArtifact();
        }
    } else if (back) {
        if (type == UNIT_OFFER) declineUnit();
        else declineArtifact();
    }
    page.resetActivation(kPlayer);
    yesNo.resetActivation(kPlayer);
}

void CompleteState::handleCommonInput()
{
    if (type == MESSAGE) return;
    if (infoClick.wasActivated(kPlayer) && infoItem && infoClick.getFocusedItem(kPlayer) == infoItem) {
        closeOrAdvance();
        infoClick.resetActivation(kPlayer);
    } else if (wasActionPressed(actionIndexOf(0, 20)) || wasActionPressed(actionIndexOf(0, 1))) {
        closeOrAdvance();
    }
    infoClick.resetActivation(kPlayer);
}

// On an offer's first page this turns the page, otherwise it closes. The pending check prevents a
// second pop and sound when onConfirm has already closed the popup in the same update.
void CompleteState::closeOrAdvance()
{
    if (showQuestionPage()) return;
    if (popRequested || m_pendingPop) return;
    requestPop();
    SoundSystem::playEvent("Orvix_SFX/UI/WindowPopDown");
}

// Returns true only when it actually switched pages, which closeOrAdvance uses to tell advancing
// from closing. Types without a question, or a question already showing, give false.
bool CompleteState::showQuestionPage()
{
    if ((type != UNIT_OFFER && type != ARTIFACT_OFFER) || questionPage) return false;
    questionPage = true;
    {
        GuiLock lock;
        if (MenuLayoutXml* binding = bindingOf(type)) binding->applySection(root, "receive");
    }
    if (type == UNIT_OFFER) {
        for (const char* name : {"unitpopup_item", "unitpopup_name", "qtyUnit"}) showWindow(find(name), false);
    } else {
        showWindow(find("artifactpopup_description"), false);
    }
    showWindow(yesButton, true);
    showWindow(noButton, true);
    playMenuSelectSound();
    GuiLock lock;
    // The full-screen page button would otherwise cover yes and no and catch their clicks, so they
    // are raised and it is disabled.
    if (yesButton) yesButton->moveToFront();
    if (noButton) noButton->moveToFront();
    if (pageButton) pageButton->setEnabled(false);
    // Keys now move between yes and no instead of activating the page.
    yesNo.activate(kPlayer);
    page.deactivate(kPlayer);
    if (yesButton) yesButton->setEnabled(true);
    if (noButton) noButton->setEnabled(true);
    yesNo.setFocus(kPlayer, 0, true);
    return true;
}

// Stat 8 stands for all three core slots, because this popup fills 8, 10 and 12 together. Type 1
// with stat 8 at -1 gives true; type 4 never does.
bool CompleteState::coreUnitWithEmptyCore() const
{
    return isCoreType(id) && Profile::getProfileStat(kHeroSlot, 8) < 0;
}

// Runs only while feature bit 11 is clear and the campaign stat is 1, and needs a battle instance
// with a tutorial.
void CompleteState::artifactTutorial()
{
    if (isBattleFeatureBitSet(11) || Profile::getAdventureProfileStat(kStatCampaign) != 1) return;
    if (PuzzleState* battle = PuzzleState::instance())
        if (TutorialMgr* tutorial = battle->getTutorial()) tutorial->onMapEvent(11);
}

void CompleteState::unitTutorial()
{
    // Only types 4 and 7 have a practice bout, guarded by feature bits 5 and 6. The event is sent
    // with the unit type, not the bit number.
    const int32_t bit = id == 4 ? 5 : id == 7 ? 6 : -1;
    if (bit < 0 || isBattleFeatureBitSet(bit) || Profile::getAdventureProfileStat(kStatCampaign) != 1) return;
    if (PuzzleState* battle = PuzzleState::instance())
        if (TutorialMgr* tutorial = battle->getTutorial()) tutorial->onMapBattleEvent(id);
}

void CompleteState::onConfirm()
{
    if (type == ARTIFACT_INFO) artifactTutorial();
    if (type == UNIT_INFO && !coreUnitWithEmptyCore()) unitTutorial();
    // Skips the request when closeOrAdvance or an earlier confirm may already have closed the
    // popup; the flag below is what later calls check.
    if (!popRequested) requestPop();
    popRequested = true;
    playMenuSelectSound();
}

void CompleteState::acceptUnit()
{
    if (coreUnitWithEmptyCore()) {
        // The army has no core unit yet: this one fills every core slot, as a decline would.
        for (int32_t stat : {8, 10, 12}) Profile::setProfileStat(kHeroSlot, stat, id);
        requestPop();
        playMenuSelectSound();
        return;
    }
    bool held = false;
    // A type already in any core or elite slot needs no new place, so the popup just closes.
    for (int32_t stat : {8, 10, 12, 14, 17}) held = held || Profile::getProfileStat(kHeroSlot, stat) == id;
    if (held) requestPop();
    else placeEliteUnit();
    unitTutorial();
    playMenuSelectSound();
}

// Puts the unit in the first free elite slot, 14 to 16 and then 17 to 19. Type 6 in the first slot
// sets stat 14 to 6, stat 16 from adventure stat 6 and stat 15 from adventure stat 25.
void CompleteState::placeEliteUnit()
{
    const int32_t sizeClass = Units::sizeClassOf(id);
    if (sizeClass == 1 || sizeClass == 2) {
        const int32_t valueStat = eliteUnitValueStat(id);
        const int32_t value = valueStat ? Profile::getAdventureProfileStat(valueStat) : 0;
        // A slot is free when it holds anything outside 3 to 8, so -1 counts as empty.
        if (!isEliteSlotType(Profile::getProfileStat(kHeroSlot, 14))) {
            Profile::setProfileStat(kHeroSlot, 14, id);
            Profile::setProfileStat(kHeroSlot, 16, Profile::getAdventureProfileStat(id));
            Profile::setProfileStat(kHeroSlot, 15, value);
            requestPop();
            return;
        }
        if (!isEliteSlotType(Profile::getProfileStat(kHeroSlot, 17))) {
            Profile::setProfileStat(kHeroSlot, 17, id);
            Profile::setProfileStat(kHeroSlot, 19, Profile::getAdventureProfileStat(id));
            Profile::setProfileStat(kHeroSlot, 18, value);
            requestPop();
            return;
        }
    }
    // Both elite slots taken (or a core unit): the player arranges the army.
    if (g_armyScreen && isTop(this)) {
        // Popping first makes the army screen take the popup's place instead of lying on top of
        // it. exit leaves type and id untouched, so acceptUnit can still run unitTutorial
        // afterwards.
        GameStateMachine::pop();
        GameStateMachine::push(g_armyScreen);
    } else {
        requestPop();
    }
}

void CompleteState::declineUnit()
{
    // Declining a core unit still fills an empty core, so the army is not left without one.
    if (coreUnitWithEmptyCore())
        for (int32_t stat : {8, 10, 12}) Profile::setProfileStat(kHeroSlot, stat, id);
    unitTutorial();
    // Pops at once rather than through requestPop; the check keeps it from removing some other
    // state.
    if (isTop(this)) GameStateMachine::pop();
    playMenuBackSound();
}

void CompleteState::acceptArtifact()
{
    // Stat 4 takes the artifact and stat 26 is reset to -1 along with it, so the two have to be
    // written together.
    Profile::setProfileStat(kHeroSlot, 4, id);
    Profile::setProfileStat(kHeroSlot, 26, -1);
    requestPop();
    artifactTutorial();
    playMenuSelectSound();
}

void CompleteState::declineArtifact()
{
    artifactTutorial();
    requestPop();
    playMenuBackSound();
}

void CompleteState::exit()
{
    // Covers an offer closed before its question page, where neither acceptUnit nor declineUnit
    // ran; an empty core is filled here too.
    if (type == UNIT_OFFER && !questionPage && coreUnitWithEmptyCore())
        for (int32_t stat : {8, 10, 12}) Profile::setProfileStat(kHeroSlot, stat, id);
    // The rewards of a won campaign battle close its return: the map's music and ambience come
    // back, and the map answers its nodes again.
    MapState* map = MapState::instance();
    if (map && map->isBattleReturn() && campaignSessionFlag) {
        MusicDirector::onMapLoaded();
        map->setBattleReturn(false);
        setPendingEncounter(nullptr);
    }
    // root is null when enter found no layout, and then there is nothing to detach.
    if (root) {
        releaseWindowTree(root);
        // Unregisters the hint's navigation before it is emptied below, so the manager does not
        // keep it after the popup closes.
        if (ClickableOverlayManager* manager = ClickableOverlayManager::existing()) manager->unregister(&infoClick);
        GuiLock lock;
        destroyHiddenButtons(root);
        // The key handlers point at page and yesNo, so they go before those are cleared.
        root->removeEvent(CEGUI::Window::EventKeyDown);
        showWindow(root, false);
        // Restores the earlier sheet. With none saved, the sheet is set to null only if this popup
        // is still showing; a sheet that someone else has set since is left alone.
        if (m_savedSheet || gui07::getGUISheet() == root) gui07::setGUISheet(m_savedSheet);
    }
    page.clear();
    yesNo.clear();
    infoClick.clear();
    m_savedSheet = nullptr;
    root = nullptr;
    pageButton = infoItem = nullptr;
}

void CompleteState::unloadOnce()
{
    {
        GuiLock lock;
        // The layouts outlive this call and are destroyed only in the destructor, so they are told
        // that their textures are going before the resources are released. The inner scope gives
        // the lock back first.
        for (CEGUI::Window* layout : {messageLayout, unitLayout, resourceLayout, artifactLayout})
            if (layout) gui07::notifyTexturesInvalidated(layout);
    }
    releaseStateResources(*this);
}
