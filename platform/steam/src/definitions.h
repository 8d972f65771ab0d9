// What the platform knows of the game: its achievements, integer statistics and leaderboards.
// Read from a definitions file (format in platform/steam/README.md) or built in.
#pragma once

#include <string>
#include <vector>

namespace SteamStandIn {

struct AchievementDef {
    std::string id;                    // the name the achievement is stored under
    std::vector<std::string> aliases;  // further names that reach the same achievement
    std::string displayName;
    std::string description;
    bool hidden = false;
};

struct LeaderboardDef {
    std::string name;
    bool ascending = false;   // false: the highest score ranks first
};

struct AppDefinitions {
    std::vector<AchievementDef> achievements;
    std::vector<std::string> stats;
    std::vector<LeaderboardDef> leaderboards;

    const AchievementDef* findAchievement(const char* name) const;
    bool hasStat(const char* name) const;
    // Index into leaderboards, -1 when not defined.
    int findLeaderboard(const char* name) const;
};

// Parses the text of a definitions file; on failure `error` names the line.
bool parseDefinitions(const std::string& text, AppDefinitions& out, std::string& error);

const AppDefinitions& builtInDefinitions();

}  // namespace SteamStandIn
