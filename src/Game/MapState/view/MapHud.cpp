// The map's HUD: the hero's portrait, life, experience and level, the adventure's resources, the
// artifact and unit slots, the reveal drawer that slides the panel open, the talk icon over a
// character the party can talk to, and sprites that scripts place on the map.
#include <string>

#include "src/Game/MapState/actors/Actor.h"
#include "src/Game/MapState/actors/ActorServices.h"
#include "src/Game/MapState/actors/ActorTypes.h"
#include "src/Game/MapState/actors/MapActors.h"
#include "src/Game/MapState/view/MapMarkers.h"
#include "src/Game/MapState/MapServices.h"
#include "src/Game/MapState/MapState.h"
#include "src/Game/MapState/MapStateHost.h"
#include "src/Game/MapState/ZoneResource.h"
#include "foundation/Util.h"
#include "src/Script/Script.h"

int32_t spriteRowByName(const char* name);

namespace {

constexpr float VIEW_HEIGHT = 1080.0f;
// Half the frame height, 540: the distance the reveal button would travel per second of reveal
// time in layoutHud().
constexpr float HUD_CAMERA_Y = VIEW_HEIGHT * 0.5f;
// The end value of the reveal timer, not the exact length of the slide, since advanceHudReveal()
// makes the timer run faster as it grows.
constexpr float REVEAL_SECONDS = 0.6f;
// The scale to which the talk icon shrinks before it is removed or moved to another actor.
constexpr float TALK_SMALL = 0.1f;
constexpr float TALK_FADE_SECONDS = 0.1f;

// Hero-profile stats the HUD reads.
constexpr int32_t HERO_FACTION = 0;
constexpr int32_t HERO_LEVEL = 1;
constexpr int32_t HERO_ARTIFACT = 4;
constexpr int32_t HERO_ARTIFACT_SLOT = 26;

// The equipped artifact's slot on the hero's plate (its frame's picture is as large), and how far
// the artifact's picture stands above the slot's lower edge.
constexpr float ARTIFACT_SLOT_X = 220.0f;
constexpr float ARTIFACT_SLOT_Y = 110.0f;
constexpr float ARTIFACT_SLOT_SIZE = 80.0f;
constexpr float ARTIFACT_ICON_MARGIN = 8.0f;

// The parts of a HUD text that do not depend on the screen's width; the positions are worked out
// in layoutHud(). Both tables are indexed by the same text number, so their rows must stay in the
// same order.
struct TextPlace {
    int32_t font;
    bool centred;
};
constexpr TextPlace kTextPlaces[HUD_TEXT_COUNT] = {{25, true}, {25, true}, {21, true}, {19, false}, {19, false},
                                                   {19, true}, {19, true}, {19, true}, {19, true}};

const char* unitHudSpriteName(int32_t faction)
{
    static const char* const names[5] = {"sprite_corvale_units_hud", "sprite_kazmir_units_hud",
                                         "sprite_thessil_units_hud", "sprite_velg_units_hud",
                                         "sprite_orrath_units_hud"};
    // A faction outside 0..4 gets the sprite of faction 2, the same fallback that
    // artifactIconName() uses.
    return faction >= 0 && faction < 5 ? names[faction] : names[2];
}

const char* artifactIconName(int32_t faction)
{
    switch (faction) {
    case 0: return "sprite_artifact_corvale_small";
    case 1: return "sprite_artifact_kazmir_small";
    case 3: return "sprite_artifact_velg_small";
    case 4: return "sprite_artifact_orrath_small";
    default: return "sprite_artifact_thessil_small";
    }
}

// The icon position over an actor: its kind's offsets, mirrored with the sprite, above its head.
void talkIconPosition(const Actor& actor, float& x, float& y)
{
    MapPresentation& p = mapPresentation();
    float dx = static_cast<float>(actorTypeIconOffsetX(actor.getType()));
    // A negative horizontal scale means the sprite is mirrored, so the sideways offset changes
    // sign with it.
    if (p.getScaleX(actor.getSprite()) < 0.0f) dx = -dx;
    x = actor.getTrackedX() + dx;
    // Map y grows downward, so subtracting the sprite's height raises the icon.
    y = actor.getTrackedY() + static_cast<float>(actorTypeIconOffsetY(actor.getType())) - actor.getSpriteHeight();
}

bool pointerOn(const Sprite* sprite, float x, float y)
{
    // A null sprite counts as not hit, so callers can test HUD elements that were never made.
    return sprite && mapPresentation().isVisible(sprite) && mapPresentation().containsPoint(sprite, x, y);
}

}  // namespace

int32_t unitHudSprite(int32_t faction) { return spriteRowByName(unitHudSpriteName(faction)); }

int32_t MapState::heroPortraitSprite(int32_t faction) const
{
    const MapActorRecord* object = MapActors::getRecord(Script::getGlobal(GLOBAL_HERO_ACTOR));
    const int32_t c = actorServices().adventureProfileStat(0);
    // Stays in force for faction 2 and for numbers without a case below.
    const char* name = "sprite_advhud_portrait_mirell";
    switch (faction) {
    case 0: name = shiftsEarlyDialogue() ? "sprite_advhud_portrait_galdrum" : "sprite_advhud_portrait_tavrin"; break;
    case 1:
        // The plain portrait needs c other than 2 and either no hero record, or c 4 with record
        // type 5. So c 3 with a record gives the first sprite, c 3 without one gives the second,
        // and c 4 gives the second only with type 5 or no record.
        name = (c == 2 || (object && (c != 4 || object->type != 5))) ? "sprite_advhud_portrait_kazmirrovan"
                                                                     : "sprite_advhud_portrait_rovan";
        break;
    case 3:
        name = forcesDialogue34() ? "sprite_advhud_portrait_elsveth" : "sprite_advhud_portrait_velgelsveth";
        break;
    case 4: name = "sprite_advhud_portrait_ilvessa"; break;
    default: break;
    }
    return spriteRowByName(name);
}

void MapState::layoutHud()
{
    // The HUD frame is as wide as the screen's shape makes it at the frame's height.
    const float VIEW_WIDTH = mapStateHost().hudViewWidth();
    // On a 1920-wide frame mx is 144, my is 81 and X, the unit panel's left edge, is about
    // 1171.65. The left group is placed from mx and the right group from X, so a wider frame moves
    // them apart.
    const float mx = VIEW_WIDTH * 0.5f * 0.15f;
    const float my = VIEW_HEIGHT * 0.5f * 0.15f;
    const float X = VIEW_WIDTH - mx - 486.00003f - 118.35f;
    // Runs from 0.6 down to 0 while opening and from 0 up to 0.6 while closing. The button's y is
    // 30 - 540 * d, so it goes from -294 to 30 and back.
    const float d = (m_revealState == REVEAL_OPENING || m_revealState == REVEAL_OPEN) ? REVEAL_SECONDS - m_revealTimer
                                                                                     : m_revealTimer;
    const struct {
        int32_t element;
        float x, y;
    } places[] = {{HUD_PORTRAIT, mx, my},
                  {HUD_ARTIFACT_SMALL, mx + ARTIFACT_SLOT_X, my + ARTIFACT_SLOT_Y},
                  {HUD_ARTIFACT_LARGE, mx + ARTIFACT_SLOT_X, my + ARTIFACT_SLOT_Y},
                  // The artifact's small picture stands on its point (the middle of its lower edge),
                  // inside its slot.
                  {HUD_ARTIFACT_ICON, mx + ARTIFACT_SLOT_X + ARTIFACT_SLOT_SIZE * 0.5f,
                   my + ARTIFACT_SLOT_Y + ARTIFACT_SLOT_SIZE - ARTIFACT_ICON_MARGIN},
                  {HUD_UNIT_PANEL, X, my},
                  {HUD_UNIT_BACKGROUND_1, X + 289, my + 60},
                  {HUD_UNIT_BACKGROUND_2, X + 420, my + 60},
                  {HUD_CORE_SLOT_1, X + 60, my + 122},
                  {HUD_CORE_SLOT_2, X + 148, my + 122},
                  {HUD_CORE_SLOT_3, X + 236, my + 122},
                  {HUD_SPECIAL_SLOT_1, X + 380, my + 122},
                  {HUD_SPECIAL_SLOT_2, X + 508, my + 122},
                  {HUD_BACKGROUND, 0, -10},
                  {HUD_REVEAL_BUTTON, X + 540, 30 - HUD_CAMERA_Y * d}};
    MapPresentation& p = mapPresentation();
    for (const auto& place : places) {
        // Stored even when the sprite does not exist yet: makeHudSprite() reads the position from
        // here when it creates one.
        m_hudX[place.element] = place.x;
        m_hudY[place.element] = place.y;
        if (Sprite* s = m_hudSprites[place.element]) p.setPosition(s, place.x, place.y, 0.0f);
    }
    if (Sprite* bg = m_hudSprites[HUD_BACKGROUND]) {
        const float w = p.getWidth(bg);
        // Stretches the background across the whole frame; the width test prevents a division by
        // zero.
        if (w > 0.0f) p.setScale(bg, VIEW_WIDTH / w, 1.0f);
    }
    // The hero's figures stand on the hero's plate (the portrait's picture: the face, a potion and
    // a book left of the life and experience, a wreath round the level under the face); the
    // resources on the unit panel's lower band, right of their icons.
    const float textPlaces[HUD_TEXT_COUNT][2] = {{mx + 280, my + 36},  {mx + 280, my + 82},  {mx + 80, my + 177},
                                                 {X + 317, my + 105},  {X + 450, my + 105},  {X + 114, my + 152},
                                                 {X + 300, my + 152},  {X + 435, my + 152},  {0, 0}};
    // Only stores the positions. A text already on screen moves when setHudText() next sends it to
    // the host.
    for (int32_t i = 0; i < HUD_TEXT_COUNT; ++i) {
        m_hudTextX[i] = textPlaces[i][0];
        m_hudTextY[i] = textPlaces[i][1];
    }
}

Sprite* MapState::makeHudSprite(int32_t element, const char* name, bool visible)
{
    // An existing sprite is returned untouched, so name and visible count only at creation. This
    // lets buildHud() run again without making duplicates.
    if (m_hudSprites[element]) return m_hudSprites[element];
    MapPresentation& p = mapPresentation();
    Sprite* s = p.createSpriteFromTable(spriteRowByName(name), m_hudX[element], m_hudY[element], 3);
    if (!s) return nullptr;
    p.attachToHud(s);
    p.setVisible(s, visible);
    m_hudSprites[element] = s;
    return s;
}

void MapState::setHudText(int32_t text, const std::string& value)
{
    m_hudTexts[text] = value;
    // Tells refreshResourceFigures() that the text exists and may be rewritten.
    m_hudTextMade[text] = true;
    mapStateHost().setHudText(text, kTextPlaces[text].font, m_hudTextX[text], m_hudTextY[text],
                              kTextPlaces[text].centred, value.c_str());
}

// Builds the HUD or brings an existing one up to date. Fixed sprites are kept, the portrait is
// replaced only when its table row changes, and the unit slots are made anew; the texts are sent
// again from the current stats.
void MapState::buildHud()
{
    MapStateHost& host = mapStateHost();
    ActorServices& services = actorServices();
    MapPresentation& p = mapPresentation();
    // Must come before the sprites are made, because they are created at the stored positions.
    layoutHud();

    const int32_t level = host.heroStat(HERO_LEVEL);
    const int32_t faction = host.heroStat(HERO_FACTION);
    int32_t life = host.heroLifeAtLevel(faction, level);
    const int32_t experience = services.adventureProfileStat(14);
    const int32_t artifact = host.heroStat(HERO_ARTIFACT);
    const int32_t slot = host.heroStat(HERO_ARTIFACT_SLOT);
    // Artifact 0 in the hands of faction 2 raises the life shown to 125 percent, 200 becoming 250.
    // Only the local figure changes, not the hero's stat.
    if (artifact == 0 && faction == 2) life = percentOfRounded(life, 125);

    makeHudSprite(HUD_ARTIFACT_SMALL, "sprite_hud_artefact", false);
    makeHudSprite(HUD_ARTIFACT_LARGE, "sprite_hud_large_artefact", false);
    makeHudSprite(HUD_UNIT_PANEL, "sprite_hud_units", true);
    if (Sprite* s = makeHudSprite(HUD_UNIT_BACKGROUND_1, "sprite_hud_units_bckground", true)) p.setLayer(s, 4);
    if (Sprite* s = makeHudSprite(HUD_UNIT_BACKGROUND_2, "sprite_hud_units_bckground", true)) p.setLayer(s, 4);
    makeHudSprite(HUD_BACKGROUND, "sprite_hud_background", true);
    makeHudSprite(HUD_REVEAL_BUTTON, "sprite_hud_reveal_button", true);
    // The second pass reaches what the first could not: the background can be stretched only once
    // its sprite exists.
    layoutHud();

    const int32_t portrait = heroPortraitSprite(faction);
    // Comparing table rows keeps the sprite when the portrait is unchanged and replaces it when
    // the faction or the story state picks another.
    if (m_hudSprites[HUD_PORTRAIT] && p.tableRowOf(m_hudSprites[HUD_PORTRAIT]) != portrait) {
        p.destroySprite(m_hudSprites[HUD_PORTRAIT]);
        m_hudSprites[HUD_PORTRAIT] = nullptr;
    }
    if (!m_hudSprites[HUD_PORTRAIT]) {
        Sprite* s = p.createSpriteFromTable(portrait, m_hudX[HUD_PORTRAIT], m_hudY[HUD_PORTRAIT], 3);
        if (s) {
            p.setAnchor(s, 0);
            p.attachToHud(s);
        }
        // A failed creation stores null, so the next buildHud() tries again.
        m_hudSprites[HUD_PORTRAIT] = s;
    }

    // Without an artifact the icon goes, but the two slot frames are hidden only if the slot stat
    // is negative too; otherwise they keep the visibility they had. With an artifact the large
    // frame replaces the small one.
    if (artifact < 0) {
        p.destroySprite(m_hudSprites[HUD_ARTIFACT_ICON]);
        m_hudSprites[HUD_ARTIFACT_ICON] = nullptr;
        if (slot < 0) {
            p.setVisible(m_hudSprites[HUD_ARTIFACT_SMALL], false);
            p.setVisible(m_hudSprites[HUD_ARTIFACT_LARGE], false);
        }
    } else {
        // The artifact number selects the animation within the faction's icon sprite.
        if (Sprite* icon = makeHudSprite(HUD_ARTIFACT_ICON, artifactIconName(faction), true)) p.playAnimation(icon, artifact);
        p.setVisible(m_hudSprites[HUD_ARTIFACT_SMALL], false);
        p.setVisible(m_hudSprites[HUD_ARTIFACT_LARGE], true);
    }

    setHudText(HUD_TEXT_LIFE, std::to_string(life));
    setHudText(HUD_TEXT_EXPERIENCE, std::to_string(experience) + "/" + std::to_string(host.levelXpThreshold(level)));
    // Levels count from 0 inside the game, so level 0 is shown as 1.
    setHudText(HUD_TEXT_LEVEL, std::to_string(level + 1));
    setHudText(HUD_TEXT_GOLD, std::to_string(services.adventureProfileStat(9)));
    setHudText(HUD_TEXT_ORE, std::to_string(services.adventureProfileStat(10)));
    setHudText(HUD_TEXT_GEMS, std::to_string(services.adventureProfileStat(11)));

    // Without this map flag the unit slots and their quantities are neither made nor changed.
    if ((getMapFlags() & 8) == 0) return;
    const auto slotSprite = [&](int32_t element, bool shown, int32_t animation) {
        // The old sprite goes first in every case, so a slot that has become empty ends up null
        // and can no longer be hit by the pointer.
        p.destroySprite(m_hudSprites[element]);
        m_hudSprites[element] = nullptr;
        if (!shown) return;
        Sprite* s = p.createSpriteFromTable(unitHudSprite(faction), m_hudX[element], m_hudY[element], 3);
        if (!s) return;
        p.setAnchor(s, p.hasAnimationController(s) ? 0 : 7);
        p.playAnimation(s, animation);
        p.attachToHud(s);
        m_hudSprites[element] = s;
    };
    const int32_t core1 = host.heroStat(8), core2 = host.heroStat(10), core3 = host.heroStat(12);
    // Only values 0 to 2 fill a core slot. The first slot uses the value as its animation; the
    // second and third alternate from 9 upward, so value 1 gives animation 11 in the second and 12
    // in the third.
    slotSprite(HUD_CORE_SLOT_1, core1 >= 0 && core1 <= 2, core1);
    slotSprite(HUD_CORE_SLOT_2, core2 >= 0 && core2 <= 2, core2 * 2 + 9);
    slotSprite(HUD_CORE_SLOT_3, core3 >= 0 && core3 <= 2, core3 * 2 + 10);
    const int32_t special1 = host.heroStat(14), special2 = host.heroStat(17);
    // Special slots accept units 3 to 8. The colour slot is looked up before the range takes
    // effect, so the host is also asked about numbers outside it, and the answer then goes unused.
    slotSprite(HUD_SPECIAL_SLOT_1, special1 >= 3 && special1 <= 8, host.unitColourSlot(special1, faction));
    slotSprite(HUD_SPECIAL_SLOT_2, special2 >= 3 && special2 <= 8, host.unitColourSlot(special2, faction));
    const int32_t q1 = host.heroStat(16), q2 = host.heroStat(19);
    // A quantity of zero is sent as an empty text, which replaces a figure left from an earlier
    // build.
    setHudText(HUD_TEXT_QUANTITY_1, q1 != 0 ? std::to_string(q1) : std::string());
    setHudText(HUD_TEXT_QUANTITY_2, q2 != 0 ? std::to_string(q2) : std::string());
}

void MapState::destroyHud()
{
    MapPresentation& p = mapPresentation();
    for (Sprite*& s : m_hudSprites) {
        p.destroySprite(s);
        s = nullptr;
    }
    // With the marks cleared, refreshResourceFigures() does not bring the texts back after the HUD
    // is gone.
    for (bool& t : m_hudTextMade) t = false;
    mapStateHost().destroyHudTexts();
    m_revealState = REVEAL_CLOSED;
    m_revealTimer = 0.0f;
}

void MapState::setHudMode(int32_t mode)
{
    if (mode == 0) {
        hideHudForScript();
    } else if (mode == 1) {
        // Set before the call, since restoreHud() returns at once unless the mode is 1. Modes
        // other than 0 and 1 change nothing.
        m_hudMode = 1;
        restoreHud();
    }
}

void MapState::restoreHud()
{
    MapStateHost& host = mapStateHost();
    if (!host.isMapOnStack() || m_hudMode != 1) return;
    buildHud();
    // Allows fadeOutHud() to start a new fade; until this is cleared it ignores repeated calls.
    m_hudFadeOutStarted = false;
    // The HUD is rebuilt in any case, but its fade level is raised only when no background effect
    // is in the way.
    if (host.isBackgroundEffectClear()) host.setHudFadeLevel(1.0f, 1.0f);
}

void MapState::refreshResourceFigures()
{
    // The gold text stands for all three, because buildHud() makes them together.
    if (!m_hudTextMade[HUD_TEXT_GOLD]) return;
    ActorServices& services = actorServices();
    setHudText(HUD_TEXT_GOLD, std::to_string(services.adventureProfileStat(9)));
    setHudText(HUD_TEXT_ORE, std::to_string(services.adventureProfileStat(10)));
    setHudText(HUD_TEXT_GEMS, std::to_string(services.adventureProfileStat(11)));
}

void MapState::fadeOutHud()
{
    MapStateHost& host = mapStateHost();
    if (!host.isMapOnStack() || m_hudFadeOutStarted) return;
    host.setHudFadeLevel(0.0f, 1.0f);
    m_hudFadeOutStarted = true;
}

void MapState::setMapVisible(bool visible)
{
    MapStateHost& host = mapStateHost();
    if (visible) {
        if (m_hudMode == 1) restoreHud();
    } else {
        // The HUD is faded out, not destroyed, so its sprites are still there for restoreHud() to
        // reuse.
        fadeOutHud();
    }
    MapPresentation& p = mapPresentation();
    host.setBackgroundVisible(visible);
    p.setVisible(m_fadeSprites[0], visible);
    if (ZoneResource* zone = getCurrentZone())
        for (MapDecor& d : zone->decor()) p.setVisible(d.sprite, visible);
    for (int32_t i = 0; i < MapActors::actors().count(); ++i) MapActors::actors().at(i)->setHidden(!visible);
    MapMarkers::refreshVisibility();
}

// ---- the reveal drawer ----

void MapState::advanceHudReveal(float dt)
{
    if (m_revealState != REVEAL_OPENING && m_revealState != REVEAL_CLOSING) return;
    // Adding a quarter of the timer makes the slide speed up. With dt 0.1 it goes 0.1, 0.225,
    // 0.381, 0.577, and the fifth step passes 0.6 and is cut back to it. Only the timer moves
    // here; layoutHud() turns it into the button's position.
    m_revealTimer += dt + m_revealTimer * 0.25f;
    if (m_revealTimer > REVEAL_SECONDS) {
        m_revealTimer = REVEAL_SECONDS;
        m_revealState = m_revealState == REVEAL_OPENING ? REVEAL_OPEN : REVEAL_CLOSED;
    }
}

void MapState::serveDrawer(bool& inputEnds)
{
    Sprite* button = m_hudSprites[HUD_REVEAL_BUTTON];
    if (!button) return;
    MapPresentation& p = mapPresentation();
    ActorServices& services = actorServices();
    MapStateHost& host = mapStateHost();
    // Starts far outside the frame, so the coordinates are harmless if the host supplies none.
    float x = -1.0e9f, y = -1.0e9f;
    const bool hasPointer = host.hudPointer(x, y);
    const bool onButton = hasPointer && pointerOn(button, x, y);
    const bool select = services.isGameInputPressed("LeftSelect");
    // A closed drawer opens on its own input or on a select over the button. Returning here keeps
    // the same press from reaching the closing test below.
    if (m_revealState == REVEAL_CLOSED) {
        if (services.isGameInputPressed("AdvHud") || (select && onButton)) {
            p.playAnimation(button, 2);
            m_revealTimer = 0.0f;
            m_revealState = REVEAL_OPENING;
        } else {
            p.playAnimation(button, onButton ? 1 : 0);
        }
        return;
    }
    // While the drawer slides, input is ignored; advanceHudReveal() has to finish the movement
    // first.
    if (m_revealState != REVEAL_OPEN) return;
    // The button's animations by state: 0 closed, 1 closed under the pointer, 2 opening, 3 open
    // under the pointer, 5 open, 4 closing.
    p.playAnimation(button, onButton ? 3 : 5);
    int32_t screen = -1;
    if (hasPointer) {
        // The artifact is tested before the portrait because its slot lies on the hero's plate,
        // where the portrait would otherwise claim the hit. If stat 13 is zero, the same point can
        // still count as the portrait.
        if (services.adventureProfileStat(13) != 0 && pointerOn(m_hudSprites[HUD_ARTIFACT_ICON], x, y))
            screen = MAP_SCREEN_ARTIFACT;
        else if (pointerOn(m_hudSprites[HUD_PORTRAIT], x, y))
            screen = MAP_SCREEN_HERO;
        else if (services.adventureProfileStat(12) != 0)
            for (int32_t e : {HUD_CORE_SLOT_1, HUD_CORE_SLOT_2, HUD_CORE_SLOT_3, HUD_SPECIAL_SLOT_1, HUD_SPECIAL_SLOT_2})
                if (pointerOn(m_hudSprites[e], x, y)) {
                    screen = MAP_SCREEN_UNITS;
                    break;
                }
    }
    // Merely pointing at such an element ends input handling for the caller and keeps the drawer
    // open; the screen itself needs a select while the map is on top.
    if (screen >= 0) {
        if (select && host.isMapTop()) {
            host.pushScreen(screen, 0, 0);
            services.playSoundEvent("Orvix_SFX/UI/WindowPopUp");
        }
        inputEnds = true;
        return;
    }
    // Any other select or action closes the drawer, wherever the pointer is. The timer restarts at
    // 0 because closing counts upward as well.
    if (select || host.anyActionPressed()) {
        m_revealState = REVEAL_CLOSING;
        m_revealTimer = 0.0f;
        p.playAnimation(button, 4);
    }
}

// ---- the talk icon ----

void MapState::showTalkIcon(int32_t actorId)
{
    // Three cases follow: no icon yet, so one is made and grows; an icon over another actor, which
    // shrinks before it moves; or an icon over this actor, which just follows. An actor that
    // cannot be found leaves everything as it was.
    Actor* actor = getActor(actorId);
    if (!actor) return;
    float x = 0.0f, y = 0.0f;
    talkIconPosition(*actor, x, y);
    MapPresentation& p = mapPresentation();
    if (!m_talkIcon) {
        m_talkIcon = p.createSpriteFromTable(spriteRowByName("sprite_icon_talk"), x, y, 4);
        if (!m_talkIcon) return;
        if (!p.hasAnimationController(m_talkIcon)) p.setAnchor(m_talkIcon, 7);
        const float scale = actor->getSprite() ? p.getScaleX(actor->getSprite()) : TALK_SMALL;
        p.setScale(m_talkIcon, scale, scale);
        p.attachToScene(m_talkIcon);
        m_talkMode = 1;
        m_talkTime = TALK_FADE_SECONDS;
    } else if (actorId != m_talkActor) {
        // Only the new place is noted here; updateTalkIcon() moves the icon once it is small, so
        // it does not jump at full size.
        m_talkMode = 2;
        m_talkTargetX = x;
        m_talkTargetY = y;
        m_talkTime = TALK_FADE_SECONDS;
    } else {
        p.setPosition(m_talkIcon, x, y, 0.0f);
    }
    m_talkActor = actorId;
}

void MapState::hideTalkIcon()
{
    // Only starts the shrinking. The sprite lives on until updateTalkIcon() has brought it down to
    // TALK_SMALL and destroys it.
    m_talkMode = 0;
    m_talkTime = TALK_FADE_SECONDS;
    m_talkActor = -1;
}

// Passing the remembered actor selects the branch that repositions an existing icon, which keeps
// it over a walking character.
void MapState::refreshTalkIcon() { showTalkIcon(m_talkActor); }

void MapState::updateTalkIcon(float dt)
{
    if (!m_talkIcon) return;
    MapPresentation& p = mapPresentation();
    // Moves the scale one frame toward the target and returns true once it is there. Every mode
    // shares m_talkTime as the time left.
    const auto approach = [&](float target) {
        float scale = p.getScaleY(m_talkIcon);
        if (scale == target) return true;
        // Spreads the remaining distance over the remaining time, which gives an even speed: from
        // 0.1 to 1.0 in 0.1 seconds with dt 0.02, each step is 0.18. With no time left the whole
        // distance is covered at once.
        const float step = m_talkTime > 0.0f ? (target - scale) / m_talkTime * dt : target - scale;
        scale += step;
        // Lands exactly on the target after an overshoot or in the last frame, so the equality
        // test below can succeed.
        if ((step > 0.0f && scale > target) || (step < 0.0f && scale < target) || m_talkTime <= dt) scale = target;
        m_talkTime = m_talkTime > dt ? m_talkTime - dt : 0.0f;
        p.setScale(m_talkIcon, scale, scale);
        return scale == target;
    };
    if (m_talkMode == 0 || m_talkMode == 2) {
        if (!approach(TALK_SMALL)) return;
        if (m_talkMode == 0) {
            p.destroySprite(m_talkIcon);
            m_talkIcon = nullptr;
        } else {
            // Moved while small, then mode 1 with a fresh time lets it grow at the new place.
            p.setPosition(m_talkIcon, m_talkTargetX, m_talkTargetY, 0.0f);
            m_talkMode = 1;
            m_talkTime = TALK_FADE_SECONDS;
        }
    } else if (m_talkMode == 1) {
        p.setVisible(m_talkIcon, true);
        approach(1.0f);
    }
}

// ---- sprites placed by scripts ----

Sprite* MapState::placeSprite(int32_t spriteIndex, float x, float y, float lift, bool keepDepth)
{
    MapPresentation& p = mapPresentation();
    Sprite* s = p.createSpriteFromTable(spriteIndex, x, y + lift + 10.0f, 1);
    if (!s) return nullptr;
    p.setAnchor(s, p.hasAnimationController(s) ? 0 : 7);
    // The depth comes from y without the lift, so a raised sprite is still sorted by the point it
    // stands over. With keepDepth the depth from creation remains.
    if (!keepDepth) p.setPosition(s, x, y + lift + 10.0f, p.layerDepthAt(1, y) - 0.01f);
    p.attachToScene(s);
    p.setVisible(s, true);
    return s;
}

Sprite* MapState::showSprite(int32_t spriteIndex, int32_t node, bool keepDepth)
{
    ZoneResource* zone = getCurrentZone();
    // Without a current zone the node counts as missing too, so that case also logs and returns
    // null.
    const MapNode* n = zone ? zone->getNode(node) : nullptr;
    if (!n) {
        logAssert("node < nodeCount", __FILE__, __func__, __LINE__, "[MapState::showSprite] Node %d does not exist!\n",
                  node);
        return nullptr;
    }
    return placeSprite(spriteIndex, static_cast<float>(n->x), static_cast<float>(n->y), 0.0f, keepDepth);
}
