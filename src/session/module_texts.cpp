/*
 * Builds its lines from a PlayItem, mostly by appending to one string. Heading reopens the text
 * Describe closed and adds the counts, the subsong and the lengths. Its measured SongLength goes
 * through Played to become the PlayedLength that the report's functions take. Warnings and load
 * failures name the module by its path as given, while Describe uses the bare name.
 */
#include "session/module_texts.h"

#include "session/texts.h"

namespace session {

namespace {
std::string Shown(const PlayItem& item) { return PrintableName(item.path.string()); }
}  // namespace

std::string Describe(const PlayItem& item) {
    std::string text = PrintableName(item.name) + " (";
    text += item.info.tag.empty() ? std::string("15 samples") : item.info.tag;
    if (!item.info.playedAs.empty()) text += " played as " + item.info.playedAs;
    text += ", " + std::to_string(item.info.channels) + " channels";
    if (!item.info.title.empty()) text += ", \"" + PrintableName(item.info.title) + "\"";
    return text + ")";
}

std::string Heading(const PlayItem& item, const std::optional<SongLength>& length, std::optional<unsigned> subsong) {
    const ModuleReport& r = item.report;
    std::string text = Describe(item);
    // Takes off the closing bracket that Describe ends with, so the counts go inside the same
    // brackets; changing Describe's last character would break this.
    text.pop_back();
    text += ", " + std::to_string(r.orders.size()) + " orders, " + std::to_string(r.songPatterns) + " patterns)";
    // Subsongs count from 1. A number outside the report's list is treated like none: nothing is
    // said of it, and the tracker length below is that of the first song.
    bool one = subsong && *subsong >= 1 && *subsong <= r.subsongs.size();
    if (one) text += ", subsong " + std::to_string(*subsong) + " of " + std::to_string(r.subsongs.size());
    if (!length) return text;
    if (!length->reached) return text + ", its start position never comes";
    text += ", " + ClockText(length->seconds);
    std::optional<PlayedLength> played = Played(length);
    const Subsong& song = r.subsongs[one ? *subsong - 1 : 0];
    // The tracker walk starts at the song's first order, so the two lengths compare only when
    // nothing was skipped here and the play came round rather than hitting the cap.
    if (length->skippedSeconds == 0 && played->ended && !song.ends) {
        text += " (no end in trackers)";
    } else if (length->skippedSeconds == 0 && played->ended && !LengthReasons(r).empty()) {
        text += " (" + ClockText(song.trackerSeconds) + " in trackers)";
    }
    return text;
}

std::vector<std::string> HeaderWarnings(const PlayItem& item) {
    std::vector<std::string> lines;
    if (!item.info.doubt.empty()) {
        lines.push_back(Shown(item) + ": " + item.info.doubt + "; it plays as a 15-sample module");
    }
    if (item.info.missingBytes > 0) {
        lines.push_back(Shown(item) + " is " + std::to_string(item.info.missingBytes) +
                        " bytes shorter than its header says; what is missing plays as silence");
    }
    // The limit is the card's default memory size, not one taken from the caller's options;
    // samples that fill it exactly give no warning.
    uint64_t cardBytes = machine::Gf1Config{}.dramBytes;
    if (item.info.sampleBytes > cardBytes) {
        lines.push_back(Shown(item) + " has " + std::to_string(item.info.sampleBytes) +
                        " bytes of samples, more than the card's " + std::to_string(cardBytes) +
                        "; the last overwrite the first");
    }
    return lines;
}

std::optional<std::string> EffectsWarning(const PlayItem& item, const std::optional<SongLength>& length) {
    return EffectWarning(Shown(item), item.report, Played(length));
}

std::string LoadFailure(const PlayItem& item, uint16_t code, const MachineOptions& options) {
    return "cannot load " + Shown(item) + ": " + WhyNotLoaded(item.info, code, options.conventionalBytes);
}

}  // namespace session
