#include "session/module_check.h"

#include <optional>

#include "session/module_file.h"
#include "session/module_texts.h"
#include "session/song_length.h"

namespace session {

namespace {
constexpr unsigned defaultLoops = 1;
constexpr double defaultCapSeconds = 1800;
}  // namespace

ModuleCheck CheckForPlay(const std::filesystem::path& path, const std::string& shown, const MachineOptions& machine) {
    ModuleCheck check;
    std::string error;
    std::optional<PlayItem> item = PrepareItem(path, &error, shown);
    if (!item) {
        check.refusal = error;
        check.info = CheckModuleFile(path, shown).info;
        return check;
    }
    check.info = item->info;
    check.description = Describe(*item);
    check.warnings = HeaderWarnings(*item);
    std::optional<SongLength> length = MeasureSong(*item, defaultLoops, defaultCapSeconds, machine);
    if (std::optional<std::string> effects = EffectsWarning(*item, length)) check.warnings.push_back(*effects);
    check.lengthNote = LengthNote(item->report, Played(length));
    if (length) {
        check.seconds = length->seconds;
        check.ended = length->ended;
    }
    return check;
}

}  // namespace session
