// What a scripted playback of an online match waits for (WaitUntil(<name>)): two programs run at
// their own speeds, so each script waits for the game's state rather than for a count of frames.
// A wait for a menu screen holds only once the screen takes input (its fade-in over): the script's
// next key must reach it.
//   HeroSelectFull  hero select is up, loaded, the session holds as many players as it has places,
//                   and every one of them has his panel there (two against two: his cursor on one)
//   HeroLocked      the local player's hero is locked on hero select (the host has agreed)
//   OtherHeroLocked another player's hero is locked on hero select (locks asked one after the other)
//   PlaceTaken      two against two: the local player has his place on hero select (the host has agreed)
//   OthersHeroesLocked  every other session player's hero is locked on hero select
//   OneOtherReady, TwoOthersReady, ThreeOthersReady  at least that many other players are ready on
//                   hero select (four machines get ready one after the other, so that each screenshot
//                   finds the others as they will stay until it gets ready itself)
//   UnitSelect      the unit selection is up and loaded
//   ArtifactSelect  the artifact screen is up, loaded, and its artifacts have stopped rolling
//   LocalTurn       the battle waits for the local player's move: it is his side's turn, the boards
//                   are settled and no question is up
//   RemoteTurn      the battle waits for the other side's move (its turn has begun)
//   TurnQuestion    the question whether to end the turn is up and waits for its answer
//   OnlineSummary   the online match summary has told its whole story and waits for continue
// And what every wait asks between its frames: whether the online battle can only go on once
// another machine is heard from, with nothing of its own moving meanwhile (its boards settled,
// nothing of its own to carry out, no move of its own to make): it waits for the other machines to
// load, for their board checksums, or for the moves of the other players of the turn. Such a wait's
// frames take no time, so that the battle's animations stand where the script's own frames left
// them, however long the other machine took.
#pragma once

void installOnlinePlaybackConditions();

// The conditions themselves (tests call them).
bool heroSelectFullCondition();
bool heroLockedCondition();
bool otherHeroLockedCondition();
bool placeTakenCondition();
bool othersHeroesLockedCondition();
bool othersReadyCondition(int count);
bool artifactSelectCondition();
bool localTurnCondition();
bool remoteTurnCondition();
bool turnQuestionCondition();
bool onlineSummaryCondition();
bool battleWaitsForOtherMachines();
