/*
 * Turns a PlayItem into a machine configuration on a copy of the caller's options, then adds the
 * format tag patch and the in-memory file, both under the bare name the player opens.
 */
#include "session/play_item.h"

#include <vector>

#include "player/mod_format.h"

namespace session {

std::unique_ptr<machine::Machine> MakePlayMachine(const PlayItem& item, const MachineOptions& options, bool card) {
    MachineOptions forItem = options;
    forItem.dataDir = item.folder;
    machine::MachineConfig config = MakeMachineConfig(forItem);
    // Everything else stays configured as it would be with a card.
    if (!card) config.cardBase.reset();
    if (!item.info.playedAs.empty()) {
        const std::string& tag = item.info.playedAs;
        config.dos.patches.push_back({item.name, formatTagAt, std::vector<uint8_t>(tag.begin(), tag.end())});
    }
    if (item.bytes) config.dos.memoryFiles.push_back({item.name, item.bytes});
    return std::make_unique<machine::Machine>(config);
}

}  // namespace session
