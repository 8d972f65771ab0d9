// The artifact screen's rules: the random artifacts already rolled per controller and hero (kept
// across visits so that coming back shows the same artifact without the roulette), the binding file
// of a faction, the icons, and where the screen goes when its countdown or a tab change ends it.
#pragma once

#include <cstdint>
#include <string>

class MenuArtifactState {
public:
    static constexpr int32_t CONTROLLERS = 4;
    // Every hero code (0..15) has its own remembered artifact.
    static constexpr int32_t HERO_CODES = 16;

    MenuArtifactState() { clearPredeterminedArtifacts(); }

    void clearPredeterminedArtifacts();
    // -1 when none is remembered or the controller or hero code is out of range.
    int32_t predeterminedArtifact(int32_t controller, int32_t heroCode) const;
    // Out-of-range controllers and hero codes are ignored.
    void storePredeterminedArtifact(int32_t controller, int32_t heroCode, int32_t artifact);

    // The artifact and roulette flag the random entry of a controller gets: offline a remembered
    // artifact shows at once and none rolls (-1, animated); online the session's artifact always rolls.
    struct RandomEntry {
        int32_t artifact;
        bool animated;
    };
    RandomEntry randomEntryFor(int32_t controller, int32_t heroCode, bool online, int32_t sessionArtifact) const;

    // "res/menus/menudata/..." for the faction (0..4) and game mode; empty outside 0..4.
    static std::string bindingFilePath(int32_t gameMode, int32_t faction);
    // Sprite path table entry of an artifact's small icon.
    static int32_t artifactIconSprite(int32_t faction, int32_t artifact);

    enum class Next { UnitSelect, BattleIntro, HeroScreen, Stay };
    // Where the match moves once everyone is ready and the second has passed; offline the team in
    // turn has already been advanced (newTeamInTurn -1: both teams have chosen).
    static Next afterCountdown(bool online, int32_t matchType, int32_t newTeamInTurn);
    // Campaign tab change: next goes to the hero screen; previous to the unit screen when a unit is
    // unlocked, else to the hero screen unless a click on the previous-tab area asked for it.
    static Next tabChange(bool next, bool previous, bool previousByClick, bool anyUnitUnlocked);

private:
    int32_t predetermined[CONTROLLERS][HERO_CODES];
};
