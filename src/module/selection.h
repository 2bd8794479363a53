// What the selection hooks run: the choice of the match ball and the store
// of the player's selection into the game's record.
#pragma once

// Decides the match ball after BallLoadHook stored the game's number in
// SelectedBall: a number outside the catalogue falls back to the game's
// stored selection, then to a random ball; BallFileId names the module's
// model file when it exists, else the game's own ball.
void ChooseBall();
// Writes SelectedBall into the game's selection record, when there is one.
void StoreSelection();
