// What the battle needs from the layers around it: sprites, bitmap texts, sound cues, feedback
// popups and pad rumble (presentation), and the profile, game-mode, session and menu values (the
// rest of the game). The battle runs headless by default: every call below does nothing and every
// query gives a neutral answer until the application installs real back ends, which is also how the
// computer opponent's simulation boards and the tests run.
#pragma once

#include <cstdint>

class Sprite;
class BitmapText;
class Entity;
class Player;

// Presentation side. A null Sprite* or BitmapText* means "none" everywhere, and every operation
// taking one accepts null.
class BattlePresentation {
public:
    virtual ~BattlePresentation() = default;

    // ---- sprites (sprite-table indexes) ----
    virtual Sprite* createSprite(int32_t /*spriteId*/, float /*x*/, float /*y*/, int32_t /*layer*/) { return nullptr; }
    virtual void destroySprite(Sprite* /*sprite*/) {}
    virtual void setSpritePosition(Sprite*, float /*x*/, float /*y*/, float /*depth*/) {}
    virtual void setSpriteAlpha(Sprite*, float) {}
    virtual void setSpriteLayer(Sprite*, int32_t) {}
    virtual void setSpriteVisible(Sprite*, bool) {}
    virtual bool isSpriteVisible(const Sprite*) const { return false; }
    virtual void setSpriteColour(Sprite*, float, float, float) {}
    virtual void setSpriteScale(Sprite*, float, float) {}
    virtual void setSpriteAnchor(Sprite*, int32_t) {}
    virtual bool hasAnimationController(const Sprite*) const { return false; }
    virtual void playSpriteAnimation(Sprite*, int32_t) {}
    virtual int32_t getSpriteAnimation(const Sprite*) const { return -1; }
    virtual bool isSpriteAnimationDone(const Sprite*) const { return true; }
    virtual bool isTempSprite(const Sprite*) const { return false; }
    virtual void setSpriteFollower(Sprite*, Sprite* /*leader*/) {}
    virtual void setSpriteIndex(Sprite*, int32_t) {}
    virtual float getSpriteX(const Sprite*) const { return 0.0f; }
    virtual float getSpriteY(const Sprite*) const { return 0.0f; }
    virtual float getSpriteWidth(const Sprite*) const { return 0.0f; }
    virtual float getSpriteHeight(const Sprite*) const { return 0.0f; }

    // ---- bitmap texts (font indexes) ----
    virtual BitmapText* createText(int32_t /*font*/) { return nullptr; }
    virtual void destroyText(BitmapText*) {}
    virtual void setText(BitmapText*, const char*) {}
    virtual void setTextPosition(BitmapText*, float, float) {}
    virtual void setTextScale(BitmapText*, float) {}
    virtual void setTextVisible(BitmapText*, bool) {}
    virtual void setTextAlignment(BitmapText*, int32_t, int32_t) {}
    virtual void setTextAlpha(BitmapText*, float) {}
    // A text drawn by the HUD camera with the sprite shader (the battle's centre message).
    virtual BitmapText* createHudText(int32_t font) { return createText(font); }
    virtual float getTextWidth(const BitmapText*) const { return 0.0f; }
    virtual float getTextX(const BitmapText*) const { return 0.0f; }
    virtual float getTextY(const BitmapText*) const { return 0.0f; }

    // ---- sound, popups, feedback, rumble ----
    virtual void playSound(const char* /*eventPath*/) {}
    virtual void stopSound(const char* /*eventPath*/) {}
    virtual void spawnFormationPopup(Entity*) {}
    virtual void spawnChainPopup(Entity*) {}
    virtual void spawnLinkedPopup(Entity*) {}
    virtual void spawnFusionPopup(Entity*) {}
    virtual void spawnLinkFlight(Entity* /*from*/, Entity* /*to*/) {}
    virtual void spawnEntityMarker(Entity*) {}
    virtual void spawnPopupAtSprite(Sprite*, int32_t /*frames*/) {}
    virtual void spawnFloatingMarker(Player*, int32_t /*spriteId*/) {}
    virtual void spawnLifeNumber(Player*, int32_t /*amount*/) {}
    virtual void sweepFinishedPopups() {}
    // The 300-frame partner signal (sprite 427, the kind as its animation) over a piece; a new one
    // ends the board player's running signal.
    virtual void showPartnerSignal(Player*, Entity*, int32_t /*kind*/) {}
    virtual void rumblePad(int32_t /*pad*/, float /*seconds*/, int32_t /*low*/, int32_t /*high*/) {}
    virtual void advanceFeedback() {}
    // Sound groups of the battle: the mode mask and the banks loaded into the group slots.
    virtual void setSoundGroupMask(int32_t /*mask*/) {}
    virtual void loadSoundGroup(int32_t /*slot*/, const char* /*groupPath*/) {}
    virtual void unloadSoundGroup(int32_t /*slot*/) {}
    // HUD elements of a player switched by board properties (mask, on or off).
    virtual void setHudFlags(Player*, uint32_t /*mask*/, bool /*on*/) {}
    // Whether a HUD element of the player is not hidden, and a popup started over one.
    virtual bool isHudElementShown(const Player*, int32_t /*element*/) const { return true; }
    virtual void spawnHudElementPopup(Player*, int32_t /*element*/, int32_t /*spriteId*/) {}
    // Combat feedback: critical-strike mark, a number over an entity, the impact of an attack, a
    // wall hit, the hit on a hero (and the flash of its portrait), a group's flash, a projectile's
    // trigger popup, a scaled popup, and the camera shake of an explosion.
    virtual void spawnDamageNumber(Entity*) {}
    virtual void spawnEntityNumber(Entity*, int32_t /*amount*/, int32_t /*scalePercent*/) {}
    virtual void showAttackFeedback(Entity* /*attacker*/, Entity* /*target*/, int32_t /*dealt*/) {}
    virtual void showWallHitFeedback(Entity* /*wall*/, Entity* /*attacker*/, int32_t /*dealt*/) {}
    virtual void spawnHeroHitFeedback(Entity* /*attacker*/, Player* /*struck*/, int32_t /*amount*/) {}
    // The caster's hero figure beside its board shows it casting.
    virtual void showHeroCasting(Player* /*caster*/) {}
    virtual void spawnGroupHighlight(Entity*) {}
    virtual void spawnTriggerPopup(Entity*, int32_t /*spriteId*/) {}
    virtual void spawnEntityPopup(Entity*, int32_t /*spriteId*/, float /*scale*/) {}
    // A popup playing one animation over an entity for a number of frames (-1: until it ends).
    virtual void spawnEntityAnimationPopup(Entity*, int32_t /*spriteId*/, int32_t /*animation*/, float /*scale*/,
                                           int32_t /*frames*/) {}
    // One explosion of a dying boss: popup 854 at a random spot of its footprint, camera effect
    // 15 and the small boss-death sound.
    virtual void spawnBossDeathExplosion(Entity*) {}
    virtual void startCameraShake(int32_t /*frames*/) {}
    // The struck hero's second life: its portrait and life display flash.
    virtual void flashLifeDisplay(Player*) {}
    // The screen's fade effect back to clear (the turn banner's reset).
    virtual void resetFade() {}
    // The turn banner (text id of the locale's first group, font, item icon or -1) and the players'
    // HUD and launcher, laid out once per battle and updated every tick.
    virtual void enableBanner(bool /*on*/, int32_t /*textId*/, int32_t /*font*/, int32_t /*item*/) {}
    virtual void updateBanner(float /*frameTime*/) {}
    virtual bool bannerActive() const { return false; }
    virtual void setupHud(Player*) {}
    virtual void updateLauncher(Player*, float /*frameTime*/) {}
    virtual void destroyHud(Player*) {}

    // ---- the screen around the boards ----
    // The backdrop (a map-picture index) behind the boards, with the camera framing the battle's
    // 1920 x 1080 field; a second call replaces it. Headless there is nothing to frame.
    virtual void showBackdrop(int32_t /*picture*/) {}
    virtual void releaseBackdrop() {}
    // The full-screen fade: the battle uncovers the screen as it begins and covers it as it ends.
    virtual void fadeScreenIn(float /*seconds*/) {}
    virtual void fadeScreenOut(float /*seconds*/) {}
};

// The running tutorial's answers (TutorialMgr.cpp): the move gate, whether one runs, and whether
// it holds a player's turn open.
bool runningTutorialGate(int32_t side, int32_t code, int32_t argument, bool advance);
bool runningTutorialActive();
bool runningTutorialHoldsTurn(const Player* player);

// The rest of the game: profiles, saves, modes, the online session and menus.
class BattleEnvironment {
public:
    virtual ~BattleEnvironment() = default;
    // 0 campaign, 1 local multiplayer, 2 and 3 online.
    virtual int32_t gameMode() const { return 0; }
    virtual bool campaignMode() const { return false; }
    virtual bool multiplayerMode() const { return false; }
    // The online match type (6 and 7 are the ranked kinds that keep the defeat text).
    virtual int32_t matchType() const { return 0; }
    // The hero code of a faction's hero spell slot (-1 none), and the title text of its spell.
    virtual int32_t heroCode(int32_t /*faction*/, int32_t /*spellSlot*/) const { return -1; }
    virtual int32_t heroSpellTitle(int32_t /*heroCode*/) const { return 390; }
    virtual int32_t currentCampaign() const { return -1; }
    virtual int32_t pendingEncounter() const { return -1; }
    // Battle-profile record (14 bytes) and battle settings (12 bytes) of a profile slot; false
    // when the profiles hold none (the caller's values then stay).
    virtual bool getBattleProfileRecord(int32_t /*slot*/, uint8_t* /*out14*/) const { return false; }
    virtual bool getBattleSettings(int32_t /*slot*/, uint8_t* /*out12*/) const { return false; }
    // The end music ("Victory", "Defeat"); asked on every frame of the banner, so it starts only
    // when it is not the music already playing.
    virtual void startBattleMusic(const char* /*cue*/) {}
    // The ambience of a versus battle's scenery, as the battle is entered.
    virtual void startSceneryAmbience(int32_t /*sceneryId*/) {}
    virtual int32_t getAdventureStat(int32_t /*stat*/) const { return 0; }
    virtual void setAdventureStat(int32_t /*stat*/, int32_t /*value*/) {}
    virtual int32_t getProfileStat(int32_t /*slot*/, int32_t /*stat*/) const { return 0; }
    virtual void setProfileStat(int32_t /*slot*/, int32_t /*stat*/, int32_t /*value*/) {}
    // Hero table value (life, spell power, gains ...) of a faction, stat and level; -1 unknown.
    virtual int32_t getHeroProfileStat(int32_t /*faction*/, int32_t /*stat*/, int32_t /*level*/) const { return -1; }
    // Collected artifacts of each faction's campaign (bit n = artifact n) in the global save.
    virtual uint16_t getCollectedArtifacts(int32_t /*faction*/) const { return 0; }
    virtual void setCollectedArtifacts(int32_t /*faction*/, uint16_t /*mask*/) {}
    virtual void setGlobalInfoBit(int32_t /*bit*/) {}
    virtual bool isGlobalInfoBit(int32_t /*bit*/) const { return false; }
    virtual void unlockAchievement(int32_t /*user*/, int32_t /*achievement*/) {}
    // Online session (absent offline).
    virtual bool sessionActive() const { return false; }
    virtual bool sessionInPlay() const { return false; }
    virtual bool networkConnected() const { return false; }
    virtual bool platformOnline() const { return false; }
    virtual int32_t localPlayerTeam() const { return -1; }
    // The local player's session slot (its player index in the battle), -1 none.
    virtual int32_t localPlayerSlot() const { return localPlayerTeam(); }
    virtual bool isServer() const { return false; }
    virtual bool allChecksumsMatch(int32_t /*sum*/) const { return true; }
    virtual void sendBoardChecksum(int32_t /*sum*/) {}
    virtual void sendAcknowledge(int32_t /*team*/, int32_t /*sequence*/) {}
    virtual int32_t remoteAcknowledged(int32_t /*team*/) const { return -1; }
    virtual bool isLocalUserSlot(int32_t /*playerIndex*/) const { return true; }
    // Opening of an online battle: this machine has loaded, whether every machine has, how long
    // the session has been in play, the transport's time-out, and the lost-peer notice.
    virtual void reportLoaded() {}
    virtual bool allPlayersLoaded() const { return true; }
    virtual float sessionPlaySeconds() const { return 0.0f; }
    virtual bool isHost() const { return false; }
    virtual void setTransportTimeout(float /*seconds*/) {}
    virtual void reportLostPeer() {}
    // The top state over the battle is the completion popup or the critical-message screen.
    virtual bool blockingPopupOnTop() const { return false; }
    virtual int32_t padForController(int32_t /*controller*/) const { return -1; }
    // Local multiplayer: the controller the menus gave a player (the hero-select screen's key
    // slots, or the active side's while the selection screens run one against one).
    virtual int32_t localMultiplayerController(int32_t playerIndex) const { return playerIndex; }
    // Menus and prompts over the battle.
    virtual bool promptOnStack() const { return false; }
    // The adventure map is the top state, settled: a map lesson waits for it before its next pages.
    virtual bool mapOnTop() const { return !promptOnStack(); }
    virtual void showQuestion(int32_t /*text*/, int32_t /*yes*/, int32_t /*no*/, int32_t /*controller*/) {}
    // 0 no answer yet, 1 yes, 2 no.
    virtual int32_t promptAnswer() const { return 0; }
    virtual void closePrompt() {}
    virtual void showCompletionPopup(int32_t /*text*/) {}
    virtual void closeCompletionPopup() {}
    // Pause: the controller whose pause (or, online, select) input was pressed this frame, -1
    // none; `onlineLayout` tells that the online layout was asked for. Then the menu is pushed.
    virtual int32_t pauseRequest(bool& onlineLayout) const { onlineLayout = false; return -1; }
    virtual void openPauseMenu(int32_t /*controller*/, bool /*onlineLayout*/) {}
    // The campaign's battle hint in the dialogue screen, and the kind of device used last (4 pad).
    virtual void showBattleHint(const int32_t* /*texts*/, int32_t /*count*/) {}
    // The dialogue leaves its hint mode: its next lines are the map's own talk again.
    virtual void endBattleHint() {}
    // A map lesson's pages in the dialogue screen's tutorial mode: texts of the tutorial string
    // group (its file loaded before), no speaker; the dialogue closes itself after the last page.
    virtual void showTutorialPages(const int32_t* /*texts*/, int32_t /*count*/) {}
    // A map lesson's offer: one hint page asked as a yes/no question, and the answer the dialogue
    // kept of its last box (1 yes, 0 no, -1 cancelled).
    virtual void askBattleHint(int32_t /*text*/) {}
    virtual int32_t lastDialogueChoice() const { return -1; }
    // A map lesson's practice battle: the map starts a battle against that enemy profile.
    virtual void startMapBattle(int32_t /*enemyProfile*/) {}
    virtual int32_t lastInputDeviceKind() const { return 1; }
    // The display the battle is drawn on, as the application holds it (both false without one). A
    // narrow display (not widescreen) shows only the frame's central columns, and one against one
    // slides its HUD in from the edges. A short window (the standard-definition setting) draws the
    // bars' texts larger, their strength figures in font 24, and the board's grid in frame 13.
    virtual bool narrowScreen() const;
    virtual bool shortWindow() const;
    // Tutorial gate: whether the action may run (and whether it advances the tutorial step). The
    // defaults ask the running tutorial (TutorialMgr); without one every action may run.
    virtual bool tutorialGate(int32_t side, int32_t code, int32_t argument, bool advance) {
        return runningTutorialGate(side, code, argument, advance);
    }
    virtual bool tutorialActive() const { return runningTutorialActive(); }
    virtual bool tutorialHoldsTurn(const Player* player) const { return runningTutorialHoldsTurn(player); }
    // The battle takes the screen: the menus' windows stop taking the keys meant for the boards.
    virtual void takeInput() {}
    // Leaving the battle: hands the stack over to what follows (end result 1..4).
    virtual void leaveBattle(int32_t /*endResult*/) {}
    // Starting a battle from outside it (a tutorial): the battle state replaces the whole state
    // stack, or only its top state. The default asks the published application.
    virtual void enterBattle(bool replaceTopOnly);
    // An enemy profile of the profile table into a battle-profile slot.
    virtual void loadEnemyProfile(int32_t /*slot*/, int32_t /*profileIndex*/) {}
    // The dialogue screen's context (1 the adventure's, 4 a tutorial battle's).
    virtual void setDialogueContext(int32_t /*context*/) {}
    // Campaign defeat penalty: the reward value of a resource (0 gold, 1 ore, 2 gems) at a level,
    // the script globals that receive the losses, and the popup that shows them.
    virtual int32_t getBattleRewardValue(int32_t /*resource*/, int32_t /*level*/) const { return 0; }
    virtual void setScriptGlobal(int32_t /*index*/, int32_t /*value*/) {}
    virtual void showDefeatPenalty(const int32_t /*losses*/[3]) {}
    // Rich presence of the battle (context and the two factions) for a local user.
    virtual void setPresence(int32_t /*user*/, int32_t /*context*/, int32_t /*factionA*/, int32_t /*factionB*/) {}
};

BattlePresentation& battleView();
BattleEnvironment& battleEnv();
// Installs back ends (null restores the headless defaults). The battle does not own them.
void setBattlePresentation(BattlePresentation* presentation);
void setBattleEnvironment(BattleEnvironment* environment);

// The battle feature bits: which tutorials were shown, the 16 bits of adventure statistic 31 (so
// that the campaign save keeps them). Bits outside 0..15 are never set and test false.
bool isBattleFeatureBitSet(int32_t bit);
void setBattleFeatureBit(int32_t bit);
void clearBattleFeatureBits();

// Percent rule of the battle: (x * p + 50) / 100 truncating toward zero, in 32 bits (wrapping).
int32_t percentOf(int32_t x, int32_t p);

// The battle's part of the start-up loader's module step, once before any battle: the battle-flow
// feedback pool, the layout and formation tables, every entity kind's data (the unit level files
// among them), and the status-effect and modifier pools.
void startBattleModules();
