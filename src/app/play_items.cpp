#include "app/play_items.h"

#include <cmath>
#include <cstdio>

#include "app/play_session.h"
#include "player/mod_format.h"
#include "platform/host/host.h"
#include "player/control.h"

namespace app {

std::string Describe(const PlayItem& item) {
    std::string text = item.name + " (";
    text += item.info.tag.empty() ? std::string("15 samples") : item.info.tag;
    if (!item.info.playedAs.empty()) text += " played as " + item.info.playedAs;
    text += ", " + std::to_string(item.info.channels) + " channels";
    if (!item.info.title.empty()) text += ", \"" + item.info.title + "\"";
    return text + ")";
}

void WarnAbout(const PlayItem& item, const Io& io) {
    if (!item.info.doubt.empty()) {
        io.err << "retrace: warning: " << item.path.string() << ": " << item.info.doubt
               << "; it plays as a 15-sample module\n";
    }
    if (item.info.missingBytes > 0) {
        io.err << "retrace: warning: " << item.path.string() << " is " << item.info.missingBytes
               << " bytes shorter than its header says; what is missing plays as silence\n";
    }
    uint64_t cardBytes = machine::Gf1Config{}.dramBytes;
    if (item.info.sampleBytes > cardBytes) {
        io.err << "retrace: warning: " << item.path.string() << " has " << item.info.sampleBytes
               << " bytes of samples, more than the card's " << cardBytes << "; the last overwrite the first\n";
    }
}


std::unique_ptr<machine::Machine> MakePlayMachine(const PlayItem& item, const MachineOptions& options, bool card) {
    MachineOptions forItem = options;
    forItem.dataDir = item.folder;
    machine::MachineConfig config = MakeMachineConfig(forItem);
    if (!card) config.cardBase.reset();
    if (!item.info.playedAs.empty()) {
        const std::string& tag = item.info.playedAs;
        config.dos.patches.push_back({item.name, formatTagAt, std::vector<uint8_t>(tag.begin(), tag.end())});
    }
    return std::make_unique<machine::Machine>(config);
}

std::string LoadFailure(const PlayItem& item, uint16_t code, const MachineOptions& options) {
    return "cannot load " + item.path.string() + ": " + WhyNotLoaded(item.info, code, options.conventionalBytes);
}

machine::Nanoseconds SecondsToNs(double seconds) {
    return static_cast<machine::Nanoseconds>(std::llround(seconds * machine::nsPerSecond));
}

std::string ClockText(double seconds) {
    if (seconds < 0) seconds = 0;
    long tenths = std::lround(seconds * 10);
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld.%ld", tenths / 600, tenths / 10 % 60, tenths % 10);
    return text;
}

std::optional<double> LengthToPlay(const PlayItem& item, const PlayOptions& options, const Io& io) {
    uint16_t loadError = 0;
    // Without a song's end to find, a load alone tells whether it loads.
    double measured = options.loops > 0 ? options.capSeconds : 0;
    std::optional<SongLength> length = MeasureSong(item, options.loops, measured, options.machine, &loadError);
    if (!length) {
        io.err << "retrace: " << LoadFailure(item, loadError, options.machine) << "\n";
        return std::nullopt;
    }
    return options.loops > 0 ? length->seconds : options.capSeconds;
}

std::optional<PlayItem> PrepareItem(const std::filesystem::path& path, std::string* error) {
    ModuleFileCheck check = CheckModuleFile(path);
    if (check.error) {
        if (error) *error = *check.error;
        return std::nullopt;
    }
    PlayItem item;
    item.path = path;
    std::error_code ignored;
    std::filesystem::path absolute = std::filesystem::absolute(path, ignored);
    item.folder = absolute.parent_path();
    item.name = path.filename().string();
    item.info = check.info;
    return item;
}

std::optional<SongLength> MeasureSong(const PlayItem& item, unsigned loops, double capSeconds,
                                      const MachineOptions& machine, uint16_t* loadError) {
    auto m = MakePlayMachine(item, machine, false);
    host::Binding binding(*m);
    PlaySession session(*m, item.name, loops, SecondsToNs(capSeconds));
    session.Run();
    if (loadError) *loadError = session.LoadError();
    if (session.LoadError() != 0) return std::nullopt;
    SongLength length;
    length.seconds = static_cast<double>(session.MusicNs()) / machine::nsPerSecond;
    length.ended = length.seconds < capSeconds;
    return length;
}

}  // namespace app
