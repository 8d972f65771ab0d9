/*
 * Answers the text variables that menu bindings ask for by key, such as unit figures, resources,
 * portraits and quest states. The function resolveTextVariable has the signature RichText expects
 * of a resolver; it reads the game through the installed TextVariableSource, compares the key down
 * one long chain and fills an Answer, which becomes wide text at the end. The handle names the
 * subject, and its meaning depends on the key: a unit type, a profile, a faction, a size or a
 * number. One key works differently, attaching a sprite to the window and leaving the text empty.
 */
#include "TextVariables.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "IMenuState.h"
#include "RichText.h"
#include "foundation/Locale/ILocale.h"
#include "foundation/Presentation/BitmapText.h"
#include "foundation/Presentation/Sprite.h"

namespace {

// Borrowed, not owned: the source must outlive its use here, and until one is set each variable
// resolves to the empty text.
std::atomic<const TextVariableSource*> g_source{nullptr};

// Numbers, the "--" mark and sprite keys go out as narrow text; localized names as wide text, which
// wins when it is not empty.
struct Answer {
    std::string narrow;
    std::u16string wide;
    void integer(int64_t value) { narrow += std::to_string(value); }
    void truth(bool value) { integer(value ? 1 : 0); }
};

bool isOnlineMode(int32_t mode) { return mode == 2 || mode == 3; }

// The position in the list is the faction number, so the order must not change. Unknown names give
// -1.
int32_t factionFromName(const char* name)
{
    static const char* const names[] = {"FACTION_CORVALE", "FACTION_KAZMIR", "FACTION_THESSIL", "FACTION_VELG",
                                        "FACTION_ORRATH"};
    for (int32_t f = 0; f < 5; ++f)
        if (std::strcmp(name, names[f]) == 0) return f;
    return -1;
}

// The first portrait of each faction, its variant, then the portraits for progress 2 and for 1 or 3.
const char* victoryPortrait(int32_t faction, int32_t progress, bool variant)
{
    struct Row {
        const char* first;
        const char* firstVariant;
        const char* two;
        const char* other;
    };
    // Indexed by faction number, in the same order as the names in factionFromName.
    static const Row rows[5] = {
        {"TAVRIN", "GALDRUM", "OSTREL", "TORGUN"},
        {"KAZMIR_ROVAN", "ROVAN", "PYVENN", "MORAVIN"},
        {"MIRELL", "MIRELL", "RESKAL", "RESKAL"},
        {"VELG_ELSVETH", "ELSVETH", "ZORVANA", "DUSREL"},
        {"ILVESSA", "ILVESSA", "DOLQUAR", "QUILLAN"},
    };
    if (faction < 0 || faction > 4) return nullptr;
    const Row& row = rows[faction];
    switch (progress) {
    // The variant matters at progress 0 only. Progress outside 0 to 3 gives null, which leaves the
    // variable empty.
    case 0: return variant ? row.firstVariant : row.first;
    case 2: return row.two;
    case 1:
    case 3: return row.other;
    default: return nullptr;
    }
}

// Works on the window itself, so it does nothing when a condition is being evaluated, since that
// passes no window.
void unitIconSprite(const TextVariableSource& game, const char* handle, CEGUI::Window* window)
{
    if (!window) return;
    const int32_t type = game.unitTypeFromName(handle);
    const int32_t faction = game.profileStat(game.profileFromName(handle), 0);
    // A faction outside the table attaches nothing.
    if (type == TextVariable::NO_UNIT_TYPE || faction < 0 || faction > 4) return;
    IMenuState::attachSpriteByIndex(window, TextVariable::UNIT_SCORE_SHEET_ROWS[faction], IMenuState::DEPTH_BY_WINDOW);
    // Looked up after the attach, because the animation has to play on the sprite just put on the
    // window.
    Sprite* sprite = IMenuState::findWindowSprite(window);
    if (!sprite) return;
    const std::string slot = handle;
    int32_t animation;
    // Slots 2 and 3 take alternating animations from 9 on: type 0 gives 9 and 10, type 3 gives 15
    // and 16. Slot 1 uses the type number itself, and other handles use the unit's colour slot.
    if (slot == "EQUIP_SLOT_2" || slot == "ENEMY_EQUIP_SLOT_2")
        animation = type * 2 + 9;
    else if (slot == "EQUIP_SLOT_3" || slot == "ENEMY_EQUIP_SLOT_3")
        animation = type * 2 + 10;
    else if (slot == "EQUIP_SLOT_1" || slot == "ENEMY_EQUIP_SLOT_1")
        animation = type;
    else
        animation = game.unitColourSlot(type, faction);
    sprite->playAnimation(animation);
}

// The handle has two forms. In mode 0 it starts with the artifact number and also selects the
// profile; in other modes its first letter picks the side and the number starts at the third
// character, so l_4 asks for artifact 4 on the left.
bool artifactUnlock(const TextVariableSource& game, const char* handle)
{
    const int32_t mode = game.gameMode();
    if (mode == 0) {
        const int32_t n = RichText::readInteger(handle);
        const int32_t faction = game.profileStat(game.profileFromName(handle), 0);
        const uint32_t unlocked = static_cast<uint32_t>(game.adventureStat(13));
        // The range test comes before the shift, which is undefined for a negative count. With a
        // value of 5, bits 0 and 2 are set, so artifact 2 is unlocked and artifact 1 is not.
        return faction >= 0 && faction <= 4 && n >= 0 && n <= 14 && (unlocked >> n) & 1u;
    }
    const bool left = handle[0] == 'l';
    const bool known = left || handle[0] == 'r';
    // The length test keeps handle + 2 inside the string: with two characters it points at the
    // closing zero and reads as 0.
    const int32_t n = std::strlen(handle) >= 2 ? RichText::readInteger(handle + 2) : 0;
    const uint32_t mask = known ? game.sideArtifactMask(left) : 0u;
    // Must precede the range test below, since online numbers from 10 up are answered by the game
    // and not by the mask.
    if (isOnlineMode(mode) && n >= 10) return game.onlineArtifactUnlock(n, left) != 0;
    // Shifting a 32-bit mask by 32 or more is undefined, hence the limit of 31. Mode 1 stops at
    // artifact 9.
    if (n < 0 || n > 31 || (mode == 1 && n > 9)) return false;
    return (mask >> n) & 1u;
}

} // namespace

void setTextVariableSource(const TextVariableSource* source) { g_source.store(source); }

const TextVariableSource* textVariableSource() { return g_source.load(); }

void resolveTextVariable(const char* handle, const char* key, std::u16string& output, CEGUI::Window* window)
{
    namespace TV = TextVariable;
    // Cleared before the early return, so the caller does not keep an older text when there is no
    // source or key.
    output.clear();
    const TextVariableSource* source = g_source.load();
    if (!source || !key) return;
    if (!handle) handle = "";
    const TextVariableSource& game = *source;
    const std::string name = key;
    Answer answer;

    const int32_t mode = game.gameMode();
    auto unitType = [&]() { return game.unitTypeFromName(handle); };
    auto profile = [&]() { return game.profileFromName(handle); };
    auto profileFaction = [&]() { return game.profileStat(profile(), 0); };
    // In mode 0 the faction comes from the handle's profile, otherwise from the local player's
    // hero selection. Only the hit point, absorb and charge keys use it; experience and quantity
    // keys use the profile's faction in all modes.
    auto matchFaction = [&]() {
        return mode == 0 ? profileFaction() : game.localHeroSelectFaction();
    };
    // Unit rows give the empty text for a handle that names no unit type.
    auto unitStat = [&](int32_t faction, int32_t stat, bool* known) {
        const int32_t type = unitType();
        *known = type != TV::NO_UNIT_TYPE;
        // An unknown type skips the lookup. Callers test known and not the 0 returned here,
        // because 0 is also a valid figure.
        return *known ? game.unitStat(faction, type, stat) : 0;
    };
    bool known = false;

    if (name == TV::UNIT_UNLOCK) {
        const int32_t type = unitType();
        // Outside mode 0 each known unit type counts as unlocked.
        if (type != TV::NO_UNIT_TYPE) answer.truth(mode == 0 ? game.isUnitUnlocked(type) : true);
    } else if (name == TV::UNIT_LEVEL) {
        // Levels are stored from 0 and shown from 1.
        if (unitType() != TV::NO_UNIT_TYPE) answer.integer(game.unitLevelFromName(handle) + 1);
    } else if (name == TV::UNIT_HP || name == TV::UNIT_ABSORB || name == TV::UNIT_CHARGE) {
        const int32_t stat = name == TV::UNIT_HP ? 0 : name == TV::UNIT_ABSORB ? 1 : 2;
        const int32_t value = unitStat(matchFaction(), stat, &known);
        if (known) answer.integer(value);
    } else if (name == TV::UNIT_CURRENT_EXP) {
        const int32_t value = unitStat(profileFaction(), 4, &known);
        if (known) answer.integer(value);
    } else if (name == TV::UNIT_MAX_EXP) {
        const int32_t value = unitStat(profileFaction(), 5, &known);
        if (known) {
            // A maximum of -1 is a marker, not an amount: it shows as two dashes here and as a
            // full bar under the bar key.
            if (value == -1)
                answer.narrow = "--";
            else
                answer.integer(value);
        }
    } else if (name == TV::UNIT_XP_BAR) {
        const int32_t current = unitStat(profileFaction(), 4, &known);
        const int32_t maximum = unitStat(profileFaction(), 5, &known);
        if (known) {
            if (maximum == -1) {
                answer.integer(1);
            } else {
                // Example: 50 of 200 gives the text 0.25, which showItem in RichText reads back
                // with strtof as the bar's fill.
                const float ratio = static_cast<float>(current) / static_cast<float>(maximum);
                char text[32];
                std::snprintf(text, sizeof text, "%.4g", static_cast<double>(ratio));
                answer.narrow = text;
            }
        }
    } else if (name == TV::UNIT_QUANTITY_STR) {
        const int32_t quantity = unitStat(profileFaction(), 6, &known);
        if (known) {
            // Example: a quantity of 3 with a type value of 8 reads 3/8.
            const std::string text = std::to_string(quantity) + "/" + std::to_string(game.unitTypeValue(unitType()));
            answer.wide = Utf8::toWide(text.c_str());
        }
    } else if (name == TV::UNIT_QUANTITY || name == TV::UNIT_MAX_QUANTITY) {
        const int32_t value = unitStat(profileFaction(), name == TV::UNIT_QUANTITY ? 6 : 7, &known);
        if (known) answer.integer(value);
    } else if (name == TV::UNIT_EQUIP) {
        const int32_t type = unitType();
        // Unit and hero names come from string group 0, artifact names from group 3.
        if (type != TV::NO_UNIT_TYPE) answer.wide = Locale::getString(0, game.unitNameTextId(profileFaction(), type));
    } else if (name == TV::UNIT_SPRITE) {
        const int32_t type = unitType();
        if (type != TV::NO_UNIT_TYPE) answer.integer(game.unitSpriteId(profileFaction(), type));
    } else if (name == TV::UNIT_ICON_SPRITE) {
        unitIconSprite(game, handle, window);
    } else if (name == TV::UNIT_SIZE_ICON) {
        const std::string size = handle;
        // The number is an animation index that showItem plays on the window's sprite; other
        // handles leave the text empty.
        if (size == "SIZE_CORE")
            answer.integer(0);
        else if (size == "SIZE_MEDIUM")
            answer.integer(1);
        else if (size == "SIZE_POWER")
            answer.integer(2);
    } else if (name == TV::ARTIFACT_UNLOCK) {
        answer.truth(artifactUnlock(game, handle));
    } else if (name == TV::ARTIFACT_EQUIP || name == TV::ARTIFACT2_EQUIP) {
        const int32_t artifact = game.profileStat(profile(), name == TV::ARTIFACT_EQUIP ? 4 : 26);
        // A negative value means nothing to name, so the text stays empty and no string is looked
        // up.
        if (artifact >= 0) answer.wide = Locale::getString(3, artifact);
    } else if (name == TV::CURRENT_GOLD) {
        answer.integer(game.adventureStat(9));
    } else if (name == TV::CURRENT_ORE) {
        answer.integer(game.adventureStat(10));
    } else if (name == TV::CURRENT_GEM) {
        answer.integer(game.adventureStat(11));
    } else if (name == TV::XP_GAINED) {
        answer.integer(game.scriptGlobal(58));
    } else if (name == TV::HERO_NAME) {
        answer.wide = Locale::getString(0, game.profileStat(profile(), 6));
    } else if (name == TV::HERO_INTRO_PORTRAIT || name == TV::ENEMY_INTRO_PORTRAIT) {
        // The enemy is read from profile slot 0 whatever the handle says; the hero's slot comes
        // from the handle.
        const int32_t slot = name == TV::HERO_INTRO_PORTRAIT ? profile() : 0;
        const int32_t row = game.introPortraitRow(game.profileStat(slot, 5));
        if (row >= 0) answer.integer(row);
    } else if (name == TV::HERO_VICTORY_PORTRAIT) {
        // The slot is looked up by the key itself, so the binding's handle has no effect.
        const int32_t slot = game.profileFromName(TV::HERO_VICTORY_PORTRAIT);
        const int32_t faction = game.profileStat(slot, 0);
        const bool variant = game.victoryPortraitVariant(faction);
        // The result is a sprite key for spritePath. TAVRIN leads to
        // res/sprites/scoresum_portraits/sprite_scoresum_portrait_tavrin/sprite.dds.
        if (const char* hero = victoryPortrait(faction, game.profileStat(slot, 3), variant))
            answer.narrow = std::string("SCORESUM_PORTRAITS+SCORESUM_PORTRAIT_") + hero;
    } else if (name == TV::HERO_LEVEL) {
        answer.integer(game.profileStat(profile(), 1) + 1);
    } else if (name == TV::HERO_CURRENT_XP) {
        answer.integer(game.adventureStat(14));
    } else if (name == TV::HERO_MAX_XP) {
        // Takes the stored level without the +1 used for display; the hero level values below do
        // the same.
        answer.integer(game.levelXpThreshold(game.profileStat(profile(), 1)));
    } else if (name == TV::HERO_MAX_HP || name == TV::HERO_MAX_UNITS || name == TV::WALL_STRENGTH) {
        const int32_t stat = name == TV::HERO_MAX_HP ? 0 : name == TV::HERO_MAX_UNITS ? 1 : 2;
        answer.integer(game.heroLevelValue(profileFaction(), stat, game.profileStat(profile(), 1)));
    } else if (name == TV::CURRENT_CHECKPOINT_MAIN) {
        answer.integer(game.adventureStat(1));
    } else if (name == TV::CURRENT_CHECKPOINT_SUB) {
        answer.integer(game.adventureStat(2));
    } else if (name == TV::ACTIVE_SIDE_QUEST) {
        const int32_t state = game.sideQuestState(RichText::readInteger(handle));
        // States below 10 and 255 count as active. 254 is excluded and answers the bounty key
        // below instead.
        answer.truth(state < 10 || state == 255);
    } else if (name == TV::COLLECTING_BOUNTY) {
        answer.truth(game.sideQuestState(RichText::readInteger(handle)) == 254);
    } else if (name == TV::ENEMY_NAME) {
        const int32_t id = game.profileStat(0, 6);
        // A negative name id falls back to string 351.
        answer.wide = Locale::getString(0, id < 0 ? 351 : id);
    } else if (name == TV::ENEMY_LEVEL) {
        answer.integer(game.profileStat(0, 1) + 1);
    } else if (name == TV::CAMPAIGN_UNLOCK) {
        answer.truth(!game.isGlobalInfoEmpty());
    } else if (name == TV::CURRENT_FACTION) {
        const int32_t faction = factionFromName(handle);
        // The sign test keeps an unknown name, which gives -1, from matching a profile whose
        // faction is also -1.
        answer.truth(faction >= 0 && game.profileStat(1, 0) == faction);
    } else if (name == TV::NUM_MP_PLAYERS) {
        answer.integer(game.maxOnlinePlayers());
    } else if (name == TV::PLATFORM_XBOX) {
        // A constant 0, so a plain if on this key fails and its else runs.
        answer.integer(0);
    } else if (name == TV::SCREEN_SD) {
        answer.truth(game.isNarrowScreen());
    }

    // A key that matched no branch leaves both parts empty, so unknown keys give the empty text.
    output = !answer.wide.empty() ? answer.wide : Utf8::toWide(answer.narrow.c_str());
}
