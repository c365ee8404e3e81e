#include "app/play_items.h"

#include <cmath>
#include <cstdio>

#include "app/play_session.h"
#include "platform/host/host.h"
#include "player/control.h"
#include "player/mod_format.h"

namespace app {

std::string Describe(const PlayItem& item) {
    std::string text = item.name + " (";
    text += item.info.tag.empty() ? std::string("15 samples") : item.info.tag;
    if (!item.info.playedAs.empty()) text += " played as " + item.info.playedAs;
    text += ", " + std::to_string(item.info.channels) + " channels";
    if (!item.info.title.empty()) text += ", \"" + item.info.title + "\"";
    return text + ")";
}

std::optional<PlayedLength> Played(const std::optional<SongLength>& length) {
    if (!length || !length->reached) return std::nullopt;
    return PlayedLength{length->seconds + length->skippedSeconds, length->ended};
}

std::string Heading(const PlayItem& item, const std::optional<SongLength>& length) {
    const ModuleReport& r = item.report;
    std::string text = Describe(item);
    text.pop_back();
    text += ", " + std::to_string(r.orders.size()) + " orders, " + std::to_string(r.songPatterns) + " patterns)";
    if (!length) return text;
    if (!length->reached) return text + ", its start position never comes";
    text += ", " + ClockText(length->seconds);
    std::optional<PlayedLength> played = Played(length);
    if (length->skippedSeconds == 0 && played->ended && !LengthReasons(r).empty()) {
        text += " (" + ClockText(r.trackerSeconds) + " in trackers)";
    }
    return text;
}

void WarnAboutEffects(const PlayItem& item, const std::optional<SongLength>& length, const Io& io) {
    if (std::optional<std::string> line = EffectWarning(item.path.string(), item.report, Played(length))) {
        io.err << "retrace: warning: " << *line << "\n";
    }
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
    std::optional<ModuleReport> report = ReadModuleReport(path, error);
    if (!report) return std::nullopt;
    item.report = std::move(*report);
    return item;
}

std::optional<SongLength> MeasureSong(const PlayItem& item, unsigned loops, double capSeconds,
                                      const MachineOptions& machine, std::optional<StartPosition> start, bool card,
                                      uint16_t* loadError) {
    auto m = MakePlayMachine(item, machine, card);
    host::Binding binding(*m);
    PlaySession session(*m, item.name, loops, SecondsToNs(capSeconds));
    session.SetStart(start);
    session.Run();
    if (loadError) *loadError = session.LoadError();
    if (session.LoadError() != 0) return std::nullopt;
    SongLength length;
    length.reached = session.Reached();
    length.skippedSeconds = static_cast<double>(session.SkippedNs()) / machine::nsPerSecond;
    if (length.reached) {
        length.seconds = static_cast<double>(session.MusicNs() - session.SkippedNs()) / machine::nsPerSecond;
    }
    length.ended = length.seconds < capSeconds;
    return length;
}

uint16_t LoadError(const PlayItem& item, const MachineOptions& machine) {
    uint16_t code = 0;
    MeasureSong(item, 1, 0, machine, std::nullopt, false, &code);  // no music: the load alone
    return code;
}

}  // namespace app
