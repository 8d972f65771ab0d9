/*
 * Decides what the random artifact entry shows and where the artifact screen leads next. The table
 * of remembered artifacts is the one piece of state: randomEntryFor reads it through
 * predeterminedArtifact, and storePredeterminedArtifact fills it. In that table -1 means nothing
 * is remembered, so storing -1 forgets an entry. The remaining methods are static and depend on
 * their arguments alone.
 */
#include "MenuArtifactState.h"

#include "src/UI/qel_behaviours/QELArtifactPanel.h"

namespace {

bool inTable(int32_t controller, int32_t heroCode)
{
    return controller >= 0 && controller < MenuArtifactState::CONTROLLERS && heroCode >= 0 &&
           heroCode < MenuArtifactState::HERO_CODES;
}

}  // namespace

void MenuArtifactState::clearPredeterminedArtifacts()
{
    for (auto& row : predetermined)
        for (int32_t& entry : row) entry = -1;
}

int32_t MenuArtifactState::predeterminedArtifact(int32_t controller, int32_t heroCode) const
{
    return inTable(controller, heroCode) ? predetermined[controller][heroCode] : -1;
}

void MenuArtifactState::storePredeterminedArtifact(int32_t controller, int32_t heroCode, int32_t artifact)
{
    if (inTable(controller, heroCode)) predetermined[controller][heroCode] = artifact;
}

MenuArtifactState::RandomEntry MenuArtifactState::randomEntryFor(int32_t controller, int32_t heroCode, bool online,
                                                                 int32_t sessionArtifact) const
{
    // Online the table is not consulted, so an artifact remembered offline cannot replace the
    // session's.
    if (online) return {sessionArtifact, true};
    const int32_t remembered = predeterminedArtifact(controller, heroCode);
    return remembered != -1 ? RandomEntry{remembered, false} : RandomEntry{-1, true};
}

std::string MenuArtifactState::bindingFilePath(int32_t gameMode, int32_t faction)
{
    static const char* const WORDS[5] = {"corvale", "kazmir", "thessil", "velg", "orrath"};
    if (faction < 0 || faction > 4) return {};
    const std::string word = WORDS[faction];
    // Game mode 0 has its own file and the other modes share one: mode 2 with faction 1 gives
    // "res/menus/menudata/artifacts_kazmir_multi_ds.xml".
    return "res/menus/menudata/artifacts_" + word + (gameMode == 0 ? ".xml" : "_multi_ds.xml");
}

int32_t MenuArtifactState::artifactIconSprite(int32_t faction, int32_t artifact)
{
    return QELArtifactPanel::smallIconSprite(faction, artifact);
}

MenuArtifactState::Next MenuArtifactState::afterCountdown(bool online, int32_t matchType, int32_t newTeamInTurn)
{
    if (online) return Next::BattleIntro;
    // Match types 6 and 7 go straight to the intro even when newTeamInTurn names a team.
    if (matchType != 6 && matchType != 7 && newTeamInTurn != -1) return Next::UnitSelect;
    return Next::BattleIntro;
}

MenuArtifactState::Next MenuArtifactState::tabChange(bool next, bool previous, bool previousByClick,
                                                     bool anyUnitUnlocked)
{
    if (next) return Next::HeroScreen;
    if (!previous) return Next::Stay;
    // An unlocked unit is tested before the click, so a click on the previous tab stays put just
    // when the unit screen has nothing to show.
    if (anyUnitUnlocked) return Next::UnitSelect;
    return previousByClick ? Next::Stay : Next::HeroScreen;
}
