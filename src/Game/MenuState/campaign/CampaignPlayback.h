// What a scripted playback of the campaign waits for (WaitUntil(<name>)) where the game, not the
// script's clock, decides the moment: how a battle goes, how long the way back to the map takes.
//   GameOver            the adventure's game-over screen is up, loaded, faded in and takes its input
//   LocalTurnOrGameOver the battle waits for the local player's move (LocalTurn), or a lost battle
//                       has ended in the game-over screen: a road that loses ends its turns until then
//   MapIdle             the adventure map is on top and settled, and its party stands still and
//                       takes the player's next move
//   LocalTurnOrSummary  the local player's move, or a won battle's summary is up and faded in: a road
//                       that wins plays its turns until then
//   Bookend             a chapter's bookend page is up and faded in
//   Title               the title menu is up and takes its input (after the credits, say)
#pragma once

void installCampaignPlaybackConditions();

// The conditions themselves (tests call them).
bool gameOverCondition();
bool localTurnOrGameOverCondition();
bool mapIdleCondition();
bool localTurnOrSummaryCondition();
bool bookendCondition();
bool titleCondition();
