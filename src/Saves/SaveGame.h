// The campaign block: the complete saved state of one campaign in 6008 bytes (hero and adventure
// profile, the campaign script's key globals, quest states, and every list of the adventure map's
// persistent state). Offsets are in SaveData.h (SaveLayout).
#pragma once

#include <cstdint>

namespace SaveGame {

// Packs the running campaign into block `bit` (1, 2, 4, 8, 16, 32) or the scratch block (64);
// returns the block, null for any other value.
uint8_t* saveCampaign(int32_t bit);
// Puts block `bit` back into the running game; a block whose checksum does not match its contents
// changes nothing.
void loadCampaign(int32_t bit);
// The campaign part's globals of the campaign block loaded last, put back once that campaign's script
// part is loaded (loading a part gives its globals their starting values): a block loaded while its
// part is loaded already has put them back at once. Either way they are then forgotten.
void restoreCampaignPartGlobals(int32_t campaign);

}  // namespace SaveGame
