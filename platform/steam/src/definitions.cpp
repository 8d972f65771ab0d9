#include "definitions.h"

#include <cstring>

namespace SteamStandIn {

namespace {

// The game's achievements answer both to their short name and to the "ACHIEVEMENT_" name the
// game unlocks them with, so that an unlock is seen when the state is read back.
const char kBuiltInDefinitions[] = R"(
[achievement HERO_OF_VELLMARK]
alias = ACHIEVEMENT_HERO_OF_VELLMARK
name = Hero of Vellmark
desc = Finish a campaign.
[achievement UNSTOPPABLE_ARMY]
alias = ACHIEVEMENT_UNSTOPPABLE_ARMY
name = Unstoppable Army
desc = Bring a hero to the highest level.
[achievement LEGEND_OF_BATTLES]
alias = ACHIEVEMENT_LEGEND_OF_BATTLES
name = Legend of Battles
desc = Reach level 10 online.
[achievement SKILLED_STRATEGIST]
alias = ACHIEVEMENT_SKILLED_STRATEGIST
name = Skilled Strategist
desc = Win a campaign battle the hard way.
[achievement BOUNTY_HUNTER]
alias = ACHIEVEMENT_BOUNTY_HUNTER
name = Bounty Hunter
desc = Defeat a wanted foe on the adventure map.
[achievement TREASURE_HUNTER]
alias = ACHIEVEMENT_TREASURE_HUNTER
name = Treasure Hunter
desc = Find every artifact.
[achievement COLLECT_EM_ALL]
alias = ACHIEVEMENT_COLLECT_EM_ALL
name = Collect 'em All
desc = Meet every unit of every faction.
[achievement ONLINE_HERO]
alias = ACHIEVEMENT_ONLINE_HERO
name = Online Hero
desc = Win an online battle.
[achievement SIR_LINKS_A_LOT]
alias = ACHIEVEMENT_SIR_LINKS_A_LOT
name = Sir Links-a-Lot
desc = Link five formations at once.
[achievement FUSION_FANATIC]
alias = ACHIEVEMENT_FUSION_FANATIC
name = Fusion Fanatic
desc = Fuse a formation twice.
[achievement TEAM_PLAYER]
alias = ACHIEVEMENT_TEAM_PLAYER
name = Team Player
desc = Win an online battle two against two.
[achievement YOUNG_HERO]
alias = ACHIEVEMENT_YOUNG_HERO
name = Young Hero
desc = Win a battle of the first campaign.
[achievement VILLAINS_OF_VELLMARK]
alias = ACHIEVEMENT_VILLAINS_OF_VELLMARK
name = Villains of Vellmark
desc = Win a battle with your hero's third spell.
[achievement OVERKILL]
alias = ACHIEVEMENT_OVERKILL
name = Overkill
desc = Win with 100 damage or more to spare.
[stat VICTORIES]
[stat DEFEATS]
[stat DISCONNECTS]
[stat WINSTREAKCUR]
[stat WINSTREAKLONG]
[stat LVL]
[leaderboard XP]
sort = descending
)";

std::string trim(const std::string& s)
{
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
    return s.substr(b, e - b);
}

// Names are also file names (leaderboards), so they keep to letters, digits and underscores.
bool isName(const std::string& s)
{
    if (s.empty() || s.size() > 127) return false;
    for (char c : s)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
    return true;
}

}  // namespace

const AchievementDef* AppDefinitions::findAchievement(const char* name) const
{
    if (!name) return nullptr;
    for (const AchievementDef& a : achievements) {
        if (a.id == name) return &a;
        for (const std::string& alias : a.aliases)
            if (alias == name) return &a;
    }
    return nullptr;
}

bool AppDefinitions::hasStat(const char* name) const
{
    if (!name) return false;
    for (const std::string& s : stats)
        if (s == name) return true;
    return false;
}

int AppDefinitions::findLeaderboard(const char* name) const
{
    if (!name) return -1;
    for (size_t i = 0; i < leaderboards.size(); ++i)
        if (leaderboards[i].name == name) return static_cast<int>(i);
    return -1;
}

bool parseDefinitions(const std::string& text, AppDefinitions& out, std::string& error)
{
    out = AppDefinitions();
    enum class Section { None, Achievement, Stat, Leaderboard } section = Section::None;
    size_t pos = 0;
    int lineNumber = 0;
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        const std::string line = trim(text.substr(pos, end - pos));
        pos = end + 1;
        ++lineNumber;
        const std::string where = "line " + std::to_string(lineNumber) + ": ";
        if (line.empty() || line[0] == '#') continue;

        if (line.front() == '[') {
            if (line.back() != ']') { error = where + "a section needs a closing ']'"; return false; }
            const std::string inner = trim(line.substr(1, line.size() - 2));
            const size_t space = inner.find(' ');
            const std::string kind = inner.substr(0, space);
            const std::string name = space == std::string::npos ? "" : trim(inner.substr(space + 1));
            if (!isName(name)) { error = where + "the name must be letters, digits and '_'"; return false; }
            if (out.findAchievement(name.c_str()) || out.hasStat(name.c_str()) ||
                out.findLeaderboard(name.c_str()) >= 0) {
                error = where + "\"" + name + "\" is defined twice";
                return false;
            }
            if (kind == "achievement") {
                section = Section::Achievement;
                out.achievements.push_back({});
                out.achievements.back().id = name;
            } else if (kind == "stat") {
                section = Section::Stat;
                out.stats.push_back(name);
            } else if (kind == "leaderboard") {
                section = Section::Leaderboard;
                out.leaderboards.push_back({name, false});
            } else {
                error = where + "unknown section kind \"" + kind + "\"";
                return false;
            }
            continue;
        }

        const size_t eq = line.find('=');
        if (eq == std::string::npos) { error = where + "expected key = value"; return false; }
        const std::string key = trim(line.substr(0, eq));
        const std::string value = trim(line.substr(eq + 1));
        if (section == Section::Achievement) {
            AchievementDef& a = out.achievements.back();
            if (key == "name") a.displayName = value;
            else if (key == "desc") a.description = value;
            else if (key == "hidden") a.hidden = value == "1";
            else if (key == "alias") {
                if (!isName(value) || out.findAchievement(value.c_str())) {
                    error = where + "bad or repeated alias";
                    return false;
                }
                a.aliases.push_back(value);
            } else {
                error = where + "unknown achievement key \"" + key + "\"";
                return false;
            }
        } else if (section == Section::Leaderboard && key == "sort") {
            if (value != "ascending" && value != "descending") {
                error = where + "sort is ascending or descending";
                return false;
            }
            out.leaderboards.back().ascending = value == "ascending";
        } else {
            error = where + "unexpected key \"" + key + "\"";
            return false;
        }
    }
    return true;
}

const AppDefinitions& builtInDefinitions()
{
    static const AppDefinitions defs = [] {
        AppDefinitions d;
        std::string error;
        parseDefinitions(kBuiltInDefinitions, d, error);
        return d;
    }();
    return defs;
}

}  // namespace SteamStandIn
