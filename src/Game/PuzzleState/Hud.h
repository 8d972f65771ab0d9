// Each player's share of the battle screen: 22 HUD elements laid out from tables, and the launcher
// (the cursor over the board that carries the held piece). Kept beside the player, one record per
// player slot, and drawn through the battle's presentation port.
#pragma once

#include <cstdint>

class Sprite;
class BitmapText;
class Player;

enum HudElementIndex : int32_t {
    HUD_FACTION_BANNER = 0, HUD_PORTRAIT, HUD_SPELL_FRAME, HUD_SPELL_BAR, HUD_SPELL_BUTTON, HUD_ARTIFACT,
    HUD_VOICE, HUD_ELITE_ICON_A, HUD_ELITE_ICON_B, HUD_ELITE_COUNT_A, HUD_ELITE_COUNT_B, HUD_REINFORCE_BUTTON,
    HUD_ARMY_COUNT, HUD_LIFE_FRAME, HUD_LIFE_BAR, HUD_HERO_LEVEL, HUD_LIFE, HUD_MAX_LIFE, HUD_MOVES,
    HUD_CLOCK_FRAME, HUD_CLOCK_DIAL, HUD_GLYPH_TEXT, HUD_ELEMENT_COUNT
};

enum HudState : uint8_t { HUD_SHOWN = 0, HUD_HIDDEN = 1, HUD_BLINKING = 2, HUD_HALF = 3, HUD_LOCKED = 4 };

struct PlayerHudElement {
    int32_t targetX = 0, targetY = 0, currentX = 0, currentY = 0, offsetX = 0, offsetY = 0;
    int32_t spriteId = -1;
    Sprite* sprite = nullptr;
    int32_t layer = 0;
    int32_t animation = 0;
    float scale = 1.0f;
    int32_t anchor = 0;
    int32_t font = -1;
    BitmapText* text = nullptr;
    int32_t alignment = 0;
    int32_t alignment2 = 2;
    uint32_t groupMask = 0;
    uint8_t slides = 1;
    uint8_t state = HUD_SHOWN;
    float alpha = 1.0f;
};

// One row of the element table: the fixed sprite (-1: chosen by the player, or none), font, group.
struct HudElementSpec {
    int32_t spriteId;
    int32_t font;
    uint32_t groupMask;
    uint8_t slides;
};

// The HUD's numbers that stand on a plate with the icon of what they count.
enum HudPlate : int32_t { PLATE_LIFE = 0, PLATE_LEVEL, PLATE_ARMY, PLATE_MOVES, PLATE_COUNT };

struct PlayerHud {
    PlayerHudElement elements[HUD_ELEMENT_COUNT];
    // The plates (frame and icon) under the life, hero level, army and moves numbers.
    Sprite* plates[PLATE_COUNT] = {};
    bool movesShown = false;
    float slideX = 0.0f, slideY = 0.0f;
    Sprite* launcher[6] = {};  // launcher, pick-up indicator, drop preview, cursor marker, two arrows
    int32_t previewSpriteId = -1;  // the figure the drop preview was made from
    float launcherX = 0.0f, launcherY = 0.0f;
    int32_t launcherOffsetX = 0, launcherOffsetY = 0;
    int32_t tick = 0;
    bool built = false;
};

namespace Hud {
extern const HudElementSpec kElements[HUD_ELEMENT_COUNT];
// Layout offsets [element][side * 2 + two-against-two][x, y].
extern const int16_t kLayout[HUD_ELEMENT_COUNT][4][2];
extern const int16_t kFactionBanner[5];
extern const int16_t kSpellButton[5];
extern const int16_t kHeroPortrait[5][3];

// The sprite anchor that centres a sprite on the point it is placed at.
constexpr int32_t kAnchorCentre = 4;

// The plate sprite (a frame a plate: potion, laurel, shield, boots) and the element each plate
// captions.
constexpr int32_t kPlateSprite = 428;
extern const int32_t kPlateElement[PLATE_COUNT];
// The plate drawn without an icon, and its icon square (from the plate's point, in drawn units).
constexpr int32_t kPlateBare = 4;
constexpr int32_t kPlateIconLeft = -99, kPlateIconTop = -26, kPlateIconSize = 52;
// The hero's figure beside the board is drawn at twice its picture's size.
constexpr float kHeroScale = 2.0f;

int32_t colourFrame(int32_t playerId);
int32_t cursorMarkerFrame(int32_t playerId, int32_t heldWidth, int32_t heldHeight);
int32_t heroPortraitSprite(int32_t faction, int32_t spellSlot);
// Turn-clock step 0..12 from the time left of the limit.
int32_t clockStep(float timeLeft, float limit);
int32_t shownMoves(int32_t movesLeft, bool noMovesProperty);
int32_t shownMaxLife(int32_t teamMaxLife);
int32_t lifeBarFrame(float fill);

void setHudFrame(float width, float height, float originX, float originY);
PlayerHud* hudOf(const Player* player);
void setupHud(Player* player);
void updateHud(Player* player);
void updateLauncher(Player* player, float frameTime);
void setHudFlags(Player* player, uint32_t mask, uint8_t state);
int32_t getHudStateByMask(const Player* player, uint32_t mask);
float getHudElementX(const Player* player, int32_t element);
float getHudElementY(const Player* player, int32_t element);
void destroyHud(Player* player);
Sprite* elementSprite(const Player* player, int32_t element);
Sprite* launcherSprite(const Player* player);
// Whether a window point lies within a sprite's drawn rectangle.
bool spriteContains(const Sprite* sprite, float x, float y);
bool isTurnHighlighted(const Player* player);
// The cursor row the launcher keeps: the drop row while holding, else at least one above it.
int32_t cursorRowFor(int32_t currentRow, int32_t dropRow, int32_t rows, int32_t pieceHeight, bool holding);
// The pick-up indicator's bobbing y over a piece.
float pickUpBob(int32_t tick, float pieceY, int32_t pieceHeight);
// The army details (group 0x20) follow the held highlight of the human players.
void applyArmyDetails(Player* changed);

// The hero's figure beside the board plays an action once, then stands again: its animation is the
// action plus the figure's place (0 to 3, the element's own animation).
enum HeroAction : int32_t { HERO_STANDS = 0, HERO_CASTS = 4, HERO_STRUCK = 8 };
void playHeroAction(const Player* player, int32_t action);
}  // namespace Hud
