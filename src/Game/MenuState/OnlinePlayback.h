// What a scripted playback of an online match waits for (WaitUntil(<name>)): two programs run at
// their own speeds, so each script waits for the game's state rather than for a count of frames.
//   LocalTurn       the battle waits for the local player's move: it is his side's turn, the boards
//                   are settled and no question or banner is up
//   OnlineSummary   the online match summary has told its whole story and waits for continue
#pragma once

void installOnlinePlaybackConditions();

// The conditions themselves (tests call them).
bool localTurnCondition();
bool onlineSummaryCondition();
