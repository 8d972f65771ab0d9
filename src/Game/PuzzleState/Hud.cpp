/*
 * Draws each player's battle display: life, spell bar, counters, portrait and turn clock, plus the
 * launcher with its cursor marker and the preview of a carried unit. The state is one record per
 * player id, and the sprites and texts are handles obtained from battleView(). setupHud must run
 * first, because it fills the record from the static tables and marks it built; until then the
 * update methods return at once. After that updateLauncher runs once per tick, places the launcher
 * and cursor, and ends by calling updateHud, which reads the player's values and positions every
 * element. setHudFlags changes only visibility states, which the next updateHud turns into
 * visible, half-transparent or blinking sprites. destroyHud gives the handles back and clears the
 * built mark.
 */
#include "Hud.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "BattleServices.h"
#include "Entities/Entity.h"
#include "Entities/Units.h"
#include "src/Game/PuzzleState/board/GameBoard.h"
#include "Players/Human.h"
#include "Players/Player.h"
#include "PuzzleState.h"

namespace {
// Indexed by player id. hudOf is the accessor that checks the range, so go through it rather than
// indexing here.
PlayerHud gHuds[4];
float gFrameWidth = 1920.0f, gFrameHeight = 1080.0f, gOriginX = 0.0f, gOriginY = 0.0f;
// Launcher sprites with nothing to show are mostly parked at minus this distance on both axes
// instead of being destroyed, so their handles stay usable from tick to tick.
constexpr float kOffscreen = 4000.0f;
// Half a HUD number's line height: from the line the text stands on to the number's middle.
constexpr float kPlateRise = 18.0f;

float clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }
int32_t clampi(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }
bool twoVsTwo() {
    PuzzleState* s = PuzzleState::instance();
    return s && s->isTwoVsTwo();
}
int32_t sideOf(const Player* p) { return p && p->getBoard() ? p->getBoard()->side : 0; }
// A negative board player index is read as 0, so the query falls back to the board's first player.
// Without a player or a board the property counts as unset.
bool boardProperty(const Player* p, uint32_t bits) {
    return p && p->getBoard() && p->getBoard()->hasProperty(bits, p->getBoardPlayerIndex() < 0 ? 0 : p->getBoardPlayerIndex());
}
// A marker centred on its point, stretched over cellsW x cellsH board cells.
void fitToCells(Sprite* marker, int32_t cellsW, int32_t cellsH) {
    BattlePresentation& view = battleView();
    if (!marker) return;
    view.setSpriteAnchor(marker, Hud::kAnchorCentre);
    const float w = view.getSpriteWidth(marker), h = view.getSpriteHeight(marker);
    // The scale is the wanted size over the sprite's own size, separately for each axis, so a
    // marker may be stretched unevenly. The size test avoids a division by zero when the port
    // reports no width or height.
    if (w > 0.0f && h > 0.0f) view.setSpriteScale(marker, cellsW * (float)CELL_WIDTH / w, cellsH * (float)CELL_HEIGHT / h);
}
// Both numbers are always passed; a format with a single %d ignores the second. snprintf cuts the
// result to the 32-byte buffer.
void printTo(BitmapText* text, const char* format, int32_t a, int32_t b = 0) {
    char buf[32];
    std::snprintf(buf, sizeof buf, format, a, b);
    battleView().setText(text, buf);
}
}  // namespace

// Each row holds sprite id, font, group mask and whether the element slides. Rows stand in the
// order of the HUD_* indices and must match the rows of kLayout, because setupHud reads both with
// one index and also uses it as the layer. A -1 means no sprite or no text, unless setupHud fills
// it in. A mask of 0, as on the turn clock, keeps setHudFlags from ever touching the element.
const HudElementSpec Hud::kElements[HUD_ELEMENT_COUNT] = {
    {-1, -1, 0x02, 0},   // faction banner at the board
    {-1, -1, 0x01, 1},   // hero portrait
    {410, -1, 0x04, 1},  // spell bar frame
    {421, -1, 0x04, 1},  // spell bar
    {-1, -1, 0x04, 1},   // spell button
    {-1, -1, 0xA1, 1},   // artifact icon
    {42, -1, 0x01, 1},   // voice indicator
    {-1, -1, 0x20, 1},   // elite icon, army slot 3
    {-1, -1, 0x20, 1},   // elite icon, army slot 4
    {-1, 7, 0x20, 1},    // elite counter
    {-1, 7, 0x20, 1},    // elite counter
    {411, -1, 0x08, 1},  // reinforcement button
    {-1, 7, 0x48, 1},    // army counter
    {418, -1, 0x02, 1},  // life bar frame
    {416, -1, 0x02, 1},  // life bar
    {-1, 21, 0x05, 1},   // hero level
    {-1, 26, 0x02, 1},   // life
    {-1, 25, 0x02, 1},   // maximum life
    {-1, 9, 0x10, 0},    // moves left, follows the launcher
    {404, -1, 0x00, 1},  // turn clock frame
    {404, -1, 0x00, 1},  // turn clock dial
    {-1, 34, 0x01, 1},   // glyph text
};

// Columns: side 0 one-against-one, side 0 two-against-two, side 1 one-against-one, side 1 two-against-two.
// The one-against-one corners are laid out for the pictures the game draws there: the hero (drawn at
// kHeroScale), the spell button with its bar and the artifact beside the number plates, none over
// another; the life bar and the reinforcement button take their places from their plates (setupHud).
const int16_t Hud::kLayout[HUD_ELEMENT_COUNT][4][2] = {
    {{0, 0}, {0, 0}, {0, 0}, {0, 0}},
    {{1730, 90}, {1498, 284}, {30, 850}, {269, 835}},
    {{1639, 164}, {0, 0}, {180, 909}, {0, 0}},
    {{1639, 164}, {1502, 201}, {180, 909}, {261, 914}},
    {{1639, 164}, {1502, 201}, {180, 909}, {261, 914}},
    {{1639, 253}, {1510, 468}, {180, 840}, {295, 641}},
    {{1461, 180}, {1423, 180}, {456, 893}, {342, 909}},
    {{444, 459}, {444, 459}, {1471, 846}, {1471, 846}},
    {{444, 299}, {444, 299}, {1471, 687}, {1471, 687}},
    {{444, 476}, {444, 476}, {1471, 864}, {1471, 864}},
    {{444, 314}, {444, 314}, {1471, 702}, {1471, 702}},
    {{375, 76}, {375, 76}, {1393, 920}, {1393, 920}},
    {{422, 138}, {422, 138}, {1492, 983}, {1492, 983}},
    {{1395, 75}, {1395, 75}, {210, 963}, {210, 963}},
    {{1418, 87}, {1418, 87}, {255, 975}, {255, 975}},
    {{1552, 188}, {1552, 182}, {384, 900}, {384, 906}},
    {{1503, 144}, {1503, 144}, {421, 981}, {421, 981}},
    {{1499, 129}, {1499, 129}, {417, 966}, {417, 966}},
    {{0, 0}, {0, 0}, {0, 0}, {0, 0}},
    {{230, 135}, {308, 135}, {1606, 941}, {1606, 941}},
    {{230, 135}, {308, 135}, {1606, 941}, {1606, 941}},
    {{1857, 540}, {1857, 540}, {62, 544}, {62, 544}},
};

// Indexed by plate number: the element whose text stands on that plate. setupHud also plays the
// plate number as the plate's animation, so reordering the list changes the pictures too.
const int32_t Hud::kPlateElement[PLATE_COUNT] = {HUD_LIFE, HUD_HERO_LEVEL, HUD_ARMY_COUNT, HUD_MOVES};

const int16_t Hud::kFactionBanner[5] = {408, 407, 405, 406, 409};
const int16_t Hud::kSpellButton[5] = {517, 516, 514, 515, 518};
// Rows are factions and columns spell slots. The -1 in the third row leaves that hero without a
// portrait sprite, so users of the portrait must check its handle.
const int16_t Hud::kHeroPortrait[5][3] = {
    {313, 287, 321}, {328, 307, 325}, {327, 316, -1}, {315, 298, 299}, {296, 320, 323}};

int32_t Hud::colourFrame(int32_t playerId) {
    static const int8_t frames[4] = {2, 0, 3, 1};
    return (playerId >= 0 && playerId < 4) ? frames[playerId] : 0;
}

// The frames come in blocks of four colours: one cell first, then two high, then two wide. Width
// is tested first, so a 2x2 piece uses the wide block. Player 2 with a piece one wide and two high
// gets 3 + 4 * 1 = 7.
int32_t Hud::cursorMarkerFrame(int32_t playerId, int32_t heldWidth, int32_t heldHeight) {
    int32_t size = heldWidth == 2 ? 2 : (heldHeight == 2 ? 1 : 0);
    return colourFrame(playerId) + 4 * size;
}

int32_t Hud::heroPortraitSprite(int32_t faction, int32_t spellSlot) {
    if (faction < 0 || faction >= 5 || spellSlot < 0 || spellSlot >= 3) return -1;
    return kHeroPortrait[faction][spellSlot];
}

// Turns the time left into one of 13 dial steps, rounding to the nearest. With 10 of 30 seconds
// left the percentage is 33, and (33 * 12 + 50) / 100 gives step 4. A full clock gives 12, and
// anything below 5 percent gives 0. No limit also gives 0, which avoids dividing by zero.
int32_t Hud::clockStep(float timeLeft, float limit) {
    if (limit <= 0.0f) return 0;
    int32_t percent = (int32_t)(timeLeft * 100.0f / limit);
    return clampi((percent * 12 + 50) / 100, 0, 12);
}

int32_t Hud::shownMoves(int32_t movesLeft, bool noMovesProperty) {
    if (noMovesProperty || movesLeft < 1) return 0;
    return movesLeft > 99 ? 99 : movesLeft;
}

int32_t Hud::shownMaxLife(int32_t teamMaxLife) { return clampi(teamMaxLife, 0, 999); }

// The bounds belong to the fuller frame: exactly 0.5 still gives frame 0 and exactly 0.25 gives
// frame 1.
int32_t Hud::lifeBarFrame(float fill) { return fill < 0.25f ? 2 : (fill < 0.5f ? 1 : 0); }

// The origin is read only while setupHud computes the targets, so call this before it; a display
// that is already built does not move.
void Hud::setHudFrame(float width, float height, float originX, float originY) {
    gFrameWidth = width;
    gFrameHeight = height;
    gOriginX = originX;
    gOriginY = originY;
}

// Null for a missing player or an id outside 0 to 3. The other methods lean on this as their only
// check of the player before they use the record.
PlayerHud* Hud::hudOf(const Player* player) {
    return (player && player->id >= 0 && player->id < 4) ? &gHuds[player->id] : nullptr;
}

// Works in three stages: copy the tables into the elements, adjust them for side, mode and board
// properties, then create sprites and texts from the result. An adjustment to a sprite id, font or
// scale must therefore come before the creation loop, or it does not reach the new handles.
void Hud::setupHud(Player* player) {
    PlayerHud* hud = hudOf(player);
    if (!hud) return;
    // Must come before the elements are reset below, since the reset overwrites the stored handles
    // and the old sprites and texts could no longer be destroyed.
    destroyHud(player);
    BattlePresentation& view = battleView();
    const int32_t side = sideOf(player);
    const bool pairs = twoVsTwo();
    // Picks the column of kLayout: side 1 in a two-against-two battle gives 1 * 2 + 1 = 3.
    const int32_t column = side * 2 + (pairs ? 1 : 0);
    const bool second = pairs && player->getBoardPlayerIndex() == 1;
    // The faction indexes tables of five rows, so a value out of range is pulled to the nearest
    // row.
    const int32_t faction = clampi(player->faction, 0, 4);
    hud->slideX = 0.0f;
    hud->slideY = 30.0f;
    hud->tick = 0;
    for (int32_t i = 0; i < HUD_ELEMENT_COUNT; ++i) {
        PlayerHudElement& e = hud->elements[i];
        e = PlayerHudElement{};
        e.targetX = (int32_t)gOriginX + kLayout[i][column][0];
        e.targetY = (int32_t)gOriginY + kLayout[i][column][1];
        e.layer = i;
        e.spriteId = kElements[i].spriteId;
        e.font = kElements[i].font;
        e.groupMask = kElements[i].groupMask;
        e.slides = kElements[i].slides;
    }
    PlayerHudElement* el = hud->elements;
    // With property 1024 the id stays at the table's -1 and no banner is created.
    if (!boardProperty(player, 1024)) el[HUD_FACTION_BANNER].spriteId = kFactionBanner[faction];
    el[HUD_FACTION_BANNER].scale = 1.7f;
    if (GameBoard* b = player->getBoard()) {
        // The banner is centred over the board's columns, ten pixels beyond the edge row, with the
        // height mirrored for side 1.
        el[HUD_FACTION_BANNER].targetX = (int32_t)(b->getLeftEdgeX() + b->columns * CELL_WIDTH / 2.0f);
        float edge = b->getBoardY();
        el[HUD_FACTION_BANNER].targetY = (int32_t)(side == 0 ? edge - 10.0f : battleMirrorHeight - edge + 10.0f);
    }
    el[HUD_PORTRAIT].spriteId = heroPortraitSprite(faction, player->heroSpellSlot % 3);
    el[HUD_PORTRAIT].scale = kHeroScale;
    // Four resting poses: 0 and 1 for one-against-one, 2 and 3 for two-against-two, the odd one
    // being side 0. updateHud returns to this number after an action.
    el[HUD_PORTRAIT].animation = 2 * (pairs ? 1 : 0) + (side == 0 ? 1 : 0);
    el[HUD_SPELL_FRAME].animation = side == 0 ? 1 : 0;
    el[HUD_SPELL_BAR].animation = colourFrame(player->id);
    el[HUD_SPELL_BUTTON].spriteId = kSpellButton[faction];
    el[HUD_REINFORCE_BUTTON].animation = side == 0 ? 1 : 0;
    el[HUD_LIFE_FRAME].animation = side == 0 ? 1 : 0;
    if (!(battleEnv().sessionActive())) el[HUD_VOICE].spriteId = -1;
    for (int32_t slot = 3; slot <= 4; ++slot) {
        PlayerHudElement& icon = el[HUD_ELITE_ICON_A + slot - 3];
        int32_t type = player->army[slot].type;
        // Army slots 3 and 4 get an icon only for types 1 to 9 and without property 1024;
        // otherwise -1 leaves the place without a sprite.
        icon.spriteId = (type >= 1 && type <= 9 && !boardProperty(player, 1024)) ? Units::spriteId(faction, type, 0, 0) : -1;
        icon.scale = 0.7f;
        el[HUD_ELITE_COUNT_A + slot - 3].scale = 0.7f;
    }
    el[HUD_LIFE].alignment = 2;
    el[HUD_MAX_LIFE].alignment = 1;
    el[HUD_MAX_LIFE].scale = 1.3f;
    // The life reads as one figure with its maximum ("12/12"): on the maximum's line, at its size,
    // ending where the slash begins.
    el[HUD_LIFE].targetX = el[HUD_MAX_LIFE].targetX;
    el[HUD_LIFE].targetY = el[HUD_MAX_LIFE].targetY;
    el[HUD_LIFE].scale = el[HUD_MAX_LIFE].scale;
    el[HUD_GLYPH_TEXT].layer = 7;
    el[HUD_GLYPH_TEXT].alignment = side == 0 ? 2 : 1;
    if (pairs || boardProperty(player, 1024)) el[HUD_HERO_LEVEL].font = -1;
    if (pairs) el[HUD_SPELL_FRAME].spriteId = -1;
    // The second player of a pair is drawn beside the first. The portrait group and the elite
    // group move by fixed amounts, and the shared elements lose both sprite and font, so neither
    // they nor their plates are created. The moves figure is kept, because it belongs to this
    // player's own launcher.
    if (second) {
        for (int32_t i = HUD_PORTRAIT; i <= HUD_VOICE; ++i) el[i].targetX += 150, el[i].targetY -= 35;
        for (int32_t i = HUD_ELITE_ICON_A; i <= HUD_ELITE_COUNT_B; ++i) el[i].targetX += side == 0 ? -130 : 130;
        el[HUD_GLYPH_TEXT].targetY += side == 0 ? 36 : -36;
        // The board's first player draws the shared elements.
        for (int32_t i : {0, 11, 12, 13, 14, 15, 16, 17, 19, 20}) el[i].spriteId = el[i].font = -1;
    }
    // The life bar is the life plate's icon and the reinforcement button the army plate's: each fills
    // its plate's icon square (they stood beside the plates, the plates' own icons under them).
    auto intoIconSquare = [&](int32_t plate, PlayerHudElement& icon) {
        const PlayerHudElement& number = el[kPlateElement[plate]];
        icon.targetX = number.targetX + kPlateIconLeft;
        // The number's y is the line its text stands on, so half the scaled line height is taken
        // off to reach the plate's middle. For a y of 129 at scale 1.3 this is 129 - 23.4 = 105.6,
        // rounded to 106, before kPlateIconTop is added.
        icon.targetY = (int32_t)std::lround((float)number.targetY - kPlateRise * number.scale) + kPlateIconTop;
    };
    // Runs after the life number has taken over the maximum's position and scale, because the
    // icon's place is computed from that number.
    intoIconSquare(PLATE_LIFE, el[HUD_LIFE_BAR]);
    intoIconSquare(PLATE_LIFE, el[HUD_LIFE_FRAME]);
    intoIconSquare(PLATE_ARMY, el[HUD_REINFORCE_BUTTON]);
    for (PlayerHudElement& e : hud->elements) {
        // Starting at the target makes the elements appear in place; otherwise updateHud would
        // ease them across the screen.
        e.currentX = e.targetX;
        e.currentY = e.targetY;
        if (e.spriteId >= 0) {
            e.sprite = view.createSprite(e.spriteId, (float)e.targetX, (float)e.targetY, e.layer);
            const bool icon = &e == &el[HUD_LIFE_BAR] || &e == &el[HUD_LIFE_FRAME] || &e == &el[HUD_REINFORCE_BUTTON];
            const float width = view.getSpriteWidth(e.sprite);
            // The icon is scaled by its width alone, so it keeps its proportions. The factor is
            // stored in the element because updateHud multiplies the life bar's fill by it on
            // every tick.
            if (icon && width > 0.0f) e.scale = (float)kPlateIconSize / width;
            view.setSpriteAnchor(e.sprite, e.anchor);
            view.playSpriteAnimation(e.sprite, e.animation);
            view.setSpriteScale(e.sprite, e.scale, e.scale);
        }
        if (e.font >= 0) {
            e.text = view.createHudText(e.font);
            view.setTextAlignment(e.text, e.alignment, e.alignment2);
            view.setTextPosition(e.text, (float)e.targetX, (float)e.targetY);
            view.setTextScale(e.text, e.scale);
            view.setText(e.text, "");
        }
    }
    // Each number's plate, under the number's text, when the player draws that number.
    for (int32_t p = 0; p < PLATE_COUNT; ++p) {
        const PlayerHudElement& e = hud->elements[kPlateElement[p]];
        // A number without a text, such as the hero level in a pairs battle, gets no plate, and
        // the null handle makes updateHud skip it.
        if (!e.text) continue;
        hud->plates[p] = view.createSprite(kPlateSprite, (float)e.targetX, (float)e.targetY, 0);
        view.playSpriteAnimation(hud->plates[p], p);
    }
    // Launcher: drop preview, cursor marker, two arrows, launcher, pick-up indicator.
    const int32_t colour = colourFrame(player->id);
    // The drop preview is the carried unit's own figure, made when a unit is carried.
    hud->launcher[2] = nullptr;
    hud->previewSpriteId = -1;
    hud->launcher[3] = view.createSprite(485, -kOffscreen, -kOffscreen, 4);
    hud->launcher[4] = view.createSprite(429, -kOffscreen, -kOffscreen, 5);
    hud->launcher[5] = view.createSprite(429, -kOffscreen, -kOffscreen, 5);
    // Each colour owns two neighbouring frames, one per arrow: colour 3 uses 6 and 7.
    view.playSpriteAnimation(hud->launcher[4], colour * 2);
    view.playSpriteAnimation(hud->launcher[5], colour * 2 + 1);
    hud->launcher[0] = view.createSprite(525, -kOffscreen, -kOffscreen, 5);
    view.playSpriteAnimation(hud->launcher[0], colour);
    hud->launcher[1] = view.createSprite(532, -kOffscreen, -kOffscreen, 5);
    view.playSpriteAnimation(hud->launcher[1], colour);
    if (GameBoard* b = player->getBoard()) {
        // Starts next to the board's middle: with 8 columns, column 3 on side 0 and column 4 on
        // side 1. In pairs, players 0 and 3 start at the third column from the right and the other
        // two at column 2, so partners do not share a column.
        int32_t c = side == 0 ? b->columns / 2 - 1 : b->columns / 2;
        if (pairs) c = (player->id == 0 || player->id == 3) ? b->columns - 3 : 2;
        player->cursorColumn = c;
        player->cursorRow = b->rows - 1;
        // The launcher begins just outside the frame, and the slide in updateLauncher then brings
        // it to its column.
        hud->launcherX = side == 0 ? -32.0f : gFrameWidth + 32.0f;
        hud->launcherY = side == 0 ? 0.0f : gFrameHeight;
    }
    // Hides the artifact icon, the elite icons and their counters until the army details are
    // switched on, as applyArmyDetails does.
    setHudFlags(player, 0x20, HUD_HIDDEN);
    hud->built = true;
}

// An element is affected when it shares at least one bit with the mask. A locked element ignores
// the call, so passing HUD_LOCKED here holds until setupHud resets the elements.
void Hud::setHudFlags(Player* player, uint32_t mask, uint8_t state) {
    PlayerHud* hud = hudOf(player);
    if (!hud) return;
    for (PlayerHudElement& e : hud->elements)
        if ((e.groupMask & mask) && e.state != HUD_LOCKED) e.state = state;
}

// Reports the first element, in table order, that shares a bit with the mask. For 0x20 that is the
// artifact icon, which stands for the whole group. The result is -1 when there is no record or no
// match.
int32_t Hud::getHudStateByMask(const Player* player, uint32_t mask) {
    const PlayerHud* hud = hudOf(player);
    if (!hud) return -1;
    for (const PlayerHudElement& e : hud->elements)
        if (e.groupMask & mask) return e.state;
    return -1;
}

float Hud::getHudElementX(const Player* player, int32_t element) {
    const PlayerHud* hud = hudOf(player);
    if (!hud || element < 0 || element >= HUD_ELEMENT_COUNT) return 0.0f;
    return (float)hud->elements[element].currentX + hud->slideX;
}

float Hud::getHudElementY(const Player* player, int32_t element) {
    const PlayerHud* hud = hudOf(player);
    if (!hud || element < 0 || element >= HUD_ELEMENT_COUNT) return 0.0f;
    return (float)hud->elements[element].currentY + hud->slideY;
}

// Handles are set to null once destroyed, so a repeated call, like the one setupHud opens with,
// passes null to the port and not a stale handle.
void Hud::destroyHud(Player* player) {
    PlayerHud* hud = hudOf(player);
    if (!hud) return;
    BattlePresentation& view = battleView();
    for (Sprite*& s : hud->launcher) {
        view.destroySprite(s);
        s = nullptr;
    }
    for (PlayerHudElement& e : hud->elements) {
        view.destroySprite(e.sprite);
        view.destroyText(e.text);
        e.sprite = nullptr;
        e.text = nullptr;
    }
    for (Sprite*& s : hud->plates) {
        view.destroySprite(s);
        s = nullptr;
    }
    hud->built = false;
}

// The action is an offset from the resting pose, and that pose is not changed, so updateHud can
// restore it when the action's animation has finished.
void Hud::playHeroAction(const Player* player, int32_t action) {
    PlayerHud* hud = hudOf(player);
    if (!hud || !hud->built) return;
    const PlayerHudElement& hero = hud->elements[HUD_PORTRAIT];
    if (hero.sprite) battleView().playSpriteAnimation(hero.sprite, hero.animation + action);
}

Sprite* Hud::elementSprite(const Player* player, int32_t element) {
    const PlayerHud* hud = hudOf(player);
    return (hud && element >= 0 && element < HUD_ELEMENT_COUNT) ? hud->elements[element].sprite : nullptr;
}

Sprite* Hud::launcherSprite(const Player* player) {
    const PlayerHud* hud = hudOf(player);
    return hud ? hud->launcher[0] : nullptr;
}

bool Hud::spriteContains(const Sprite* sprite, float x, float y) {
    BattlePresentation& view = battleView();
    if (!sprite || !view.isSpriteVisible(sprite)) return false;
    float left = view.getSpriteX(sprite), top = view.getSpriteY(sprite);
    float w = view.getSpriteWidth(sprite), h = view.getSpriteHeight(sprite);
    // The right and bottom edges are excluded, so a point on the border of two touching sprites
    // belongs to only one of them.
    return x >= left && x < left + w && y >= top && y < top + h;
}

// Spreads one player's highlight switch over the army details of both boards. If the player
// switches it on, their own details are fully shown and the others' half shown. If they switch it
// off while another player's is still on, their own drop to half; when nobody's is on they are
// hidden.
void Hud::applyArmyDetails(Player* changed) {
    GameBoard* board = changed ? changed->getBoard() : nullptr;
    if (!board) return;
    PuzzleState* battle = PuzzleState::instance();
    // The kind is tested before the cast because only human players carry the switch.
    auto humanFlag = [](Player* p) { return p && p->kind == PLAYER_HUMAN && static_cast<Human*>(p)->highlight; };
    bool shared = false;
    GameBoard* boards[2] = {board, board->getOpponentBoard()};
    for (GameBoard* b : boards)
        for (int32_t s = 0; b && s < 2; ++s) shared = shared || humanFlag(b->getPlayer(s));
    const bool own = humanFlag(changed);
    auto apply = [&](GameBoard* b) {
        if (!b || b->hasProperty(0x4000, 0)) return;
        for (int32_t s = 0; s < 2; ++s) {
            Player* p = b->getPlayer(s);
            if (!p) continue;
            // Another player whose details are fully shown keeps them; only the player who changed
            // the switch can lose that state here.
            if (p != changed && getHudStateByMask(p, 0x20) == HUD_SHOWN) continue;
            uint8_t state = shared ? HUD_HALF : HUD_HIDDEN;
            if (p == changed && own) state = HUD_SHOWN;
            setHudFlags(p, 0x20, state);
        }
    };
    apply(board);
    if (!battleEnv().campaignMode() && battle) apply(board->getOpponentBoard());
    board->layoutCellSprites();
}

// Everything written before the element loop (targets, offsets, alphas and states) takes effect in
// that loop on the same tick, so new adjustments belong above it. Easing, blinking and the pulsing
// dial count calls, not time.
void Hud::updateHud(Player* player) {
    PlayerHud* hud = hudOf(player);
    if (!hud || !hud->built) return;
    BattlePresentation& view = battleView();
    PlayerHudElement* el = hud->elements;
    const int32_t side = sideOf(player);
    hud->tick += 1;
    if (el[HUD_VOICE].sprite) view.playSpriteAnimation(el[HUD_VOICE].sprite, player->voiceState);
    // An action started by playHeroAction runs to its end before the resting pose returns.
    if (Sprite* hero = el[HUD_PORTRAIT].sprite)
        if (view.getSpriteAnimation(hero) != el[HUD_PORTRAIT].animation && view.isSpriteAnimationDone(hero))
            view.playSpriteAnimation(hero, el[HUD_PORTRAIT].animation);
    // A negative slide pulls both halves toward the middle: in the loop below, an element at x 180
    // moves to 250 and one at 1730 to 1660.
    if (!twoVsTwo() && battleEnv().narrowScreen()) hud->slideX = -70.0f;
    if (!boardProperty(player, 8)) {
        int32_t d = player->spellBar - player->displayedSpellBar;
        // The shown value moves by 2 per tick and takes the real value once it is within 1, so it
        // cannot swing around it. From 10 to 15 it shows 12, 14, 15.
        player->displayedSpellBar = (d > 1 || d < -1) ? player->displayedSpellBar + (d > 0 ? 2 : -2) : player->spellBar;
        bool full = player->spellBarMax > 0 && player->spellBar >= player->spellBarMax;
        // Two frames per spell slot, the second for a full bar: slot 1 when full plays 3.
        view.playSpriteAnimation(el[HUD_SPELL_BUTTON].sprite, (player->heroSpellSlot % 3) * 2 + (full ? 1 : 0));
        float fill = player->spellBarMax > 0 ? clampf((float)player->displayedSpellBar / player->spellBarMax, 0, 1) : 0;
        view.setSpriteScale(el[HUD_SPELL_BAR].sprite, 1.0f, fill);
        // Moves the shortened bar down by half the height it lost, so a bar scaled about its
        // centre keeps its lower end in place. At height 100 and fill 0.5 the offset is 25.
        el[HUD_SPELL_BAR].offsetY = (int32_t)(view.getSpriteHeight(el[HUD_SPELL_BAR].sprite) * (fill - 1.0f) * -0.5f);
    }
    printTo(el[HUD_HERO_LEVEL].text, "%d", player->heroLevel + 1);
    int32_t life = player->getTeamLife(), maxLife = player->getTeamMaxLife();
    int32_t d = life - player->displayedLife;
    // Steps like the spell bar above. The bar's fill and colour use this shown life, so they drain
    // together with the number.
    player->displayedLife = (d > 1 || d < -1) ? player->displayedLife + (d > 0 ? 2 : -2) : life;
    printTo(el[HUD_LIFE].text, "%d", player->displayedLife);
    float lifeFill = maxLife > 0 ? clampf((float)player->displayedLife / maxLife, 0, 1) : 0;
    const float barScale = el[HUD_LIFE_BAR].scale;
    view.setSpriteScale(el[HUD_LIFE_BAR].sprite, lifeFill * barScale, barScale);
    // On side 0 the bar moves right by the width it lost. A width of 80 at scale 0.5 and fill 0.5
    // gives 20 pixels. Side 1 stays at its position.
    el[HUD_LIFE_BAR].offsetX =
        side == 0 ? (int32_t)(-(lifeFill - 1.0f) * view.getSpriteWidth(el[HUD_LIFE_BAR].sprite) * barScale) : 0;
    view.playSpriteAnimation(el[HUD_LIFE_BAR].sprite, lifeBarFrame(lifeFill));
    printTo(el[HUD_MAX_LIFE].text, "/%d", shownMaxLife(maxLife));
    int32_t moves = shownMoves(player->getMovesLeft(), boardProperty(player, 2));
    // Kept in the record because the plate loop further down hides the plate together with the
    // number.
    hud->movesShown = !(moves == 0 || player->turnTimeLeft == 0.0f);
    if (!hud->movesShown) view.setText(el[HUD_MOVES].text, "");
    else printTo(el[HUD_MOVES].text, "%d", moves);
    // Uses the launcher position that updateLauncher has set earlier in the same tick.
    el[HUD_MOVES].targetX = (int32_t)(hud->launcherX + hud->launcherOffsetX);
    el[HUD_MOVES].targetY = (int32_t)(hud->launcherY + (side == 0 ? 10 : 20));
    if (GameBoard* b = player->getBoard()) {
        int32_t idx = player->getBoardPlayerIndex();
        printTo(el[HUD_ARMY_COUNT].text, "%d", clampi(player->armySize - b->countThreats(idx < 0 ? 0 : idx), 0, 99));
    }
    for (int32_t slot = 3; slot <= 4; ++slot) {
        int32_t type = player->army[slot].type;
        // For these types the text is left alone, so it stays empty as setupHud made it unless
        // something was printed before.
        if (type > 8) continue;
        printTo(el[HUD_ELITE_COUNT_A + slot - 3].text, "%d/%d", player->army[slot].count, Units::getTypeValue(type));
    }
    // Turn clock.
    PuzzleState* battle = PuzzleState::instance();
    // While pieces are still moving or the turn is in a state other than 0 or 21, the clock fades
    // to a quarter of its strength.
    bool busy = (player->getBoard() && !player->getBoard()->isIdle()) ||
                (battle && battle->getTurnState() != 0 && battle->getTurnState() != 21);
    float target = busy ? 0.25f : 1.0f;
    // Closes a tenth of the gap per tick: fading out from 1.0 it goes to 0.925, then 0.8575.
    el[HUD_CLOCK_FRAME].alpha += (target - el[HUD_CLOCK_FRAME].alpha) * 0.1f;
    el[HUD_CLOCK_DIAL].alpha = el[HUD_CLOCK_FRAME].alpha;
    if (player->turnTimeLimit > 0.0f) {
        int32_t step = clockStep(player->turnTimeLeft, player->turnTimeLimit);
        view.playSpriteAnimation(el[HUD_CLOCK_FRAME].sprite, 0);
        view.playSpriteAnimation(el[HUD_CLOCK_DIAL].sprite, step);
        // In the last two steps, below 13 percent of the time, the dial pulses about once every
        // 12.6 ticks.
        if (step <= 1) el[HUD_CLOCK_DIAL].alpha = (std::cos(hud->tick * 0.5f) + 1.0f) * el[HUD_CLOCK_FRAME].alpha;
    } else {
        el[HUD_CLOCK_FRAME].alpha = el[HUD_CLOCK_DIAL].alpha = 0.0f;
    }
    // The glyph text is hidden anew on every tick, so a state given to it through setHudFlags
    // lasts only until this line.
    el[HUD_GLYPH_TEXT].state = HUD_HIDDEN;
    // Filled in when the loop reaches the reinforcement button, which stands before the army count
    // in the tables. If that order changed, the army plate would be chosen before the button's
    // visibility is known.
    bool reinforceShown = false;
    for (int32_t i = 0; i < HUD_ELEMENT_COUNT; ++i) {
        PlayerHudElement& e = el[i];
        if (!e.sprite && !e.text) continue;
        // Moves at most 10 pixels per tick and lands exactly on the target: from 100 to 125 it
        // goes 110, 120, 125.
        auto ease = [](int32_t cur, int32_t tgt) { return (tgt - cur > 10) ? cur + 10 : (cur - tgt > 10 ? cur - 10 : tgt); };
        if (i == HUD_MOVES) {
            // The moves figure is the launcher's caption: it stands at the launcher every frame. Sliding
            // after it, a pause (a lesson page, the turn's start) left it stranded mid-board.
            e.currentX = e.targetX;
            e.currentY = e.targetY;
        } else {
            e.currentX = ease(e.currentX, e.targetX);
            e.currentY = ease(e.currentY, e.targetY);
        }
        float x = (float)(e.currentX + e.offsetX), y = (float)(e.currentY + e.offsetY);
        if (e.slides) {
            x += e.targetX < 960 ? -hud->slideX : hud->slideX;
            y += side == 0 ? -hud->slideY : hud->slideY;
        }
        // Blinking shows the element for 19 of every 30 ticks.
        bool shown = e.state == HUD_SHOWN || e.state == HUD_HALF || (e.state == HUD_BLINKING && hud->tick % 30 > 10);
        float alpha = e.state == HUD_HALF ? 0.5f : 1.0f;
        if (i == HUD_CLOCK_FRAME || i == HUD_CLOCK_DIAL) alpha = e.alpha;
        view.setSpritePosition(e.sprite, x, y, 0.0f);
        view.setSpriteVisible(e.sprite, shown);
        view.setSpriteAlpha(e.sprite, alpha);
        view.setTextPosition(e.text, x, y);
        view.setTextVisible(e.text, shown);
        view.setTextAlpha(e.text, alpha);
        if (i == HUD_REINFORCE_BUTTON) reinforceShown = shown;
        for (int32_t p = 0; p < PLATE_COUNT; ++p) {
            if (kPlateElement[p] != i || !hud->plates[p]) continue;
            // The number's text stands on its y; the plate's point is the number's middle.
            view.setSpritePosition(hud->plates[p], x, y - kPlateRise * e.scale, 0.0f);
            // A plate whose icon square holds the life bar or the reinforcement button is drawn bare.
            const bool filled = (p == PLATE_LIFE && el[HUD_LIFE_BAR].sprite) || (p == PLATE_ARMY && reinforceShown);
            // If the life bar has no sprite or the button is hidden, the plate plays its own
            // picture instead, so the icon square is not left empty.
            view.playSpriteAnimation(hud->plates[p], filled ? kPlateBare : p);
            view.setSpriteVisible(hud->plates[p], shown && (p != PLATE_MOVES || hud->movesShown));
            view.setSpriteAlpha(hud->plates[p], alpha);
        }
    }
}

// True for the HUD player in turn states 14 and 15, for the active player while the banner is up,
// and for a side 1 player whenever the battle is not in its top state. updateLauncher uses it to
// hold back the pick-up indicator.
bool Hud::isTurnHighlighted(const Player* player) {
    PuzzleState* battle = PuzzleState::instance();
    if (!battle || !player) return false;
    int32_t state = battle->getTurnState();
    if (battle->getHudPlayer() == player && (state == 14 || state == 15)) return true;
    if (battleView().bannerActive() && battle->getActivePlayer() == player) return true;
    return sideOf(player) == 1 && !battle->isTopState();
}

// With a piece in hand the cursor sits on the drop row. Otherwise it keeps its row but stays
// behind the free cells: with 6 rows, height 1 and drop row 2, row 0 becomes 3 and row 4 stays. A
// drop row of 5 would give 6 and is held at 5.
int32_t Hud::cursorRowFor(int32_t currentRow, int32_t dropRow, int32_t rows, int32_t pieceHeight, bool holding) {
    int32_t row = holding ? dropRow : std::max(dropRow + 1, std::min(currentRow, rows - pieceHeight));
    return clampi(row, 0, rows - pieceHeight);
}

// The cosine term swings between -16 and 0, so the indicator only rises from its base point,
// repeating about every 25 ticks. At tick 0 with a piece at y 300 and height 0 the result is 336.
float Hud::pickUpBob(int32_t tick, float pieceY, int32_t pieceHeight) {
    return std::cos(tick * 0.25f) * 8.0f - 8.0f + (pieceY - pieceHeight * 72.0f) + 36.0f;
}

// The order matters: the cursor row is settled before the cell under it is looked up, and
// updateHud comes last because it reads the launcher position set here. The frame time is ignored;
// movement is per call.
void Hud::updateLauncher(Player* player, float /*frameTime*/) {
    PlayerHud* hud = hudOf(player);
    GameBoard* b = player ? player->getBoard() : nullptr;
    if (!hud || !hud->built || !b) return;
    BattlePresentation& view = battleView();
    const int32_t side = b->side;
    const bool noMoves = boardProperty(player, 2);
    const bool highlighted = isTurnHighlighted(player);
    const bool mayAct = player->canAct();
    const int32_t slot = player->getBoardPlayerIndex() < 0 ? 0 : player->getBoardPlayerIndex();
    auto mirror = [&](float y) { return side == 1 ? battleMirrorHeight - y : y; };

    float target = b->getBoardX() + (float)(player->cursorColumn * CELL_WIDTH);
    float dist = target - hud->launcherX;
    if (std::fabs(dist) <= 1.0f) hud->launcherX = target;
    else {
        float step = dist / 2.0f;
        // Halving alone would creep ever more slowly, so a step is at least one pixel. From 1.5
        // pixels away the launcher moves 1, and the next call snaps the remaining 0.5.
        if (std::fabs(step) < 1.0f) step = dist > 0 ? 1.0f : -1.0f;
        hud->launcherX += step;
    }
    Entity* held = player->held;
    const int32_t heldW = held ? held->width : 1, heldH = held ? held->height : 1;
    hud->launcherOffsetX = heldW == 2 ? 47 : 0;
    hud->launcherOffsetY = heldH == 2 && side == 0 ? 72 : 0;
    hud->launcherY = mirror(b->getBoardY() - 36.0f);
    Sprite** L = hud->launcher;
    // Without moves the launcher is parked two frame heights down, out of view, while its x keeps
    // following the cursor column.
    if (noMoves) {
        view.setSpritePosition(L[0], hud->launcherX, 2.0f * gFrameHeight, 0.0f);
    } else {
        view.setSpritePosition(L[0], hud->launcherX + hud->launcherOffsetX, hud->launcherY, 0.0f);
        view.setSpriteAlpha(L[0], mayAct ? 0.75f : 0.25f);
    }
    // A carried projectile is drawn in front of the board. Any other piece has its own figure
    // moved off screen, because the drop preview stands in for it.
    if (held) {
        held->x = hud->launcherX;
        if (held->kind == KIND_PROJECTILE) held->y = b->getBoardY() - 72.0f;
        else view.setSpritePosition(held->mainSprites[0], -kOffscreen, -kOffscreen, 0.0f);
    }

    // Pick-up indicator over the piece the player could lift.
    Entity* top = b->getTopPiece(player->cursorColumn, slot);
    // Shown only with empty hands and when the player could lift the piece right now; a
    // highlighted turn also suppresses it.
    if (!held && !noMoves && mayAct && !highlighted && top && player->canPickUpInColumn(player->cursorColumn)) {
        float y = pickUpBob(hud->tick, top->getY(4), 0);
        view.setSpritePosition(L[1], top->getCenterX(), y, 0.0f);
    } else {
        view.setSpritePosition(L[1], -kOffscreen, -kOffscreen, 0.0f);
    }

    const int32_t dropRow = player->getDropRow(player->cursorColumn);
    player->cursorRow = cursorRowFor(player->cursorRow, dropRow, b->rows, heldH, held != nullptr);

    // Drop preview: a half-transparent copy of the held unit's own figure, standing where the unit
    // will land in the cursor's column, as the board will draw it there.
    const int32_t landing = held && held->kind != KIND_PROJECTILE ? b->getHeldUnitDropRow(slot) : -1;
    if (held && held->kind == KIND_UNIT && landing >= 0) {
        const int32_t figure = held->getSpriteId();
        // The sprite is made again only when the figure's id changes, so carrying the same kind of
        // unit costs no new sprite per tick.
        if (!L[2] || hud->previewSpriteId != figure) {
            view.destroySprite(L[2]);
            L[2] = view.createSprite(figure, -kOffscreen, -kOffscreen, 5);
            hud->previewSpriteId = figure;
            if (L[2] && !view.hasAnimationController(L[2])) view.setSpriteAnchor(L[2], 7);
            const float scale = Entity::figureScale(held->kind, heldW, heldH);
            view.setSpriteScale(L[2], scale, scale);
        }
        // The board's figure stands on its front row's foot line (see the entities' sprites).
        const float front = b->getBoardY() + (float)((landing + heldH - 1) * CELL_HEIGHT);
        // For side 1 the heights cancel out and leave the landing row itself: a unit two cells
        // high landing in row 3 has its front in row 4, and the bracket steps back to row 3.
        // Mirroring turns that row into the lower one on screen.
        const float foot = side == 0 ? front : battleMirrorHeight - (front + (float)(CELL_HEIGHT - heldH * CELL_HEIGHT));
        view.setSpriteVisible(L[2], true);
        // The copy follows whatever animation the carried unit's own sprite is playing, although
        // that sprite is off screen.
        view.playSpriteAnimation(L[2], view.getSpriteAnimation(held->mainSprites[0]));
        view.setSpritePosition(L[2], b->getColumnX(player->cursorColumn) + (float)((heldW - 1) * CELL_WIDTH) / 2.0f,
                               foot + 36.0f, 0.0f);
        view.setSpriteAlpha(L[2], 0.5f);
    } else {
        // Hidden rather than destroyed, so the same figure can return without being created again.
        view.setSpriteVisible(L[2], false);
    }

    // Cursor marker and its arrows. The marker covers the cells it stands for (the piece's, else
    // one), centred on their middle: the point a figure stands centred on across, and the middle of
    // its rows, as the board's cell grid draws them.
    Entity* cell = b->inside(player->cursorColumn, player->cursorRow) ? b->getCell(player->cursorColumn, player->cursorRow) : nullptr;
    if (cell && cell->motionMode != 0) cell = nullptr;  // still moving to its place
    // A piece without a controller does not count as foreign.
    bool foreign = cell && cell->controller && cell->controller != player;
    float markerX = -kOffscreen, markerY = -kOffscreen;
    int32_t cellsW = 1, cellsH = 1;
    if (held && held->kind == KIND_PROJECTILE) {
        view.setSpritePosition(L[3], -kOffscreen, -kOffscreen, 0.0f);
    } else if (held && landing >= 0) {
        // The bright marker goes with the cursor: it covers the cells the carried unit lands in.
        cellsW = heldW;
        cellsH = heldH;
        markerX = b->getColumnX(player->cursorColumn) + (float)((heldW - 1) * CELL_WIDTH) / 2.0f;
        // Half the extra rows bring the point to the middle of the piece: landing row 3 with
        // height 2 gives 3.5 cells from the board's edge.
        markerY = mirror(b->getBoardY() + ((float)landing + (float)(heldH - 1) / 2.0f) * CELL_HEIGHT);
        view.playSpriteAnimation(L[3], cursorMarkerFrame(player->id, heldW, heldH));
        view.setSpriteAlpha(L[3], 1.0f);
    } else if (held) {
        // No room in this column: nothing lands here.
        view.setSpriteAlpha(L[3], 0.0f);
    } else if (cell) {
        cellsW = cell->width;
        cellsH = cell->height;
        markerX = cell->getCenterX();
        markerY = cell->getY(7);
        view.playSpriteAnimation(L[3], cursorMarkerFrame(player->id, cell->width, cell->height));
        view.setSpriteAlpha(L[3], (!mayAct || foreign) ? 0.5f : 1.0f);
    } else {
        markerX = hud->launcherX;
        // A negative drop row is raised to row 0, which keeps the marker on the board.
        markerY = mirror(b->getBoardY() + (float)(std::max(dropRow, 0) * CELL_HEIGHT));
        view.playSpriteAnimation(L[3], colourFrame(player->id));
        view.setSpriteAlpha(L[3], mayAct ? 1.0f : 0.5f);
    }
    const float markerW = (float)(cellsW * CELL_WIDTH);
    // For a projectile the marker was already parked off screen, and placing it again here would
    // undo nothing but repeat the stretch.
    if (!(held && held->kind == KIND_PROJECTILE)) {
        fitToCells(L[3], cellsW, cellsH);
        view.setSpritePosition(L[3], markerX, markerY, 0.0f);
    }
    const bool arrows = !held && mayAct && cell && !foreign && !noMoves;
    // Runs from -6 to 0. It is added on the left and subtracted on the right, so the arrows move
    // apart from the marker's sides and back together.
    const float bob = std::cos(hud->tick * 0.25f) * 3.0f - 3.0f;
    view.setSpriteAlpha(L[4], arrows ? 1.0f : 0.0f);
    view.setSpriteAlpha(L[5], arrows ? 1.0f : 0.0f);
    view.setSpritePosition(L[4], markerX - markerW / 2.0f + bob, markerY, 0.0f);
    view.setSpritePosition(L[5], markerX + markerW / 2.0f - bob, markerY, 0.0f);
    // Has to follow the branches above, since they set the same alphas and would make the marker
    // visible again.
    if (noMoves) {
        view.setSpriteAlpha(L[3], 0.0f);
        view.setSpriteAlpha(L[4], 0.0f);
        view.setSpriteAlpha(L[5], 0.0f);
    }
    updateHud(player);
}
