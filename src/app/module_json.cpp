#include "app/module_json.h"

#include <nlohmann/json.hpp>

#include <cmath>

#include "session/texts.h"

namespace app {

std::string InfoJson(const std::string& file, const session::ModuleReport& r,
                     const std::optional<session::PlayedLength>& played, const session::InfoExtras& extras) {
    using session::EffectPlay, session::EffectUse, session::SampleInfo;
    nlohmann::ordered_json j;
    j["file"] = session::Utf8Name(file);
    j["warnings"] = extras.warnings;
    j["title"] = r.header.title;
    j["tag"] = r.header.tag;
    j["samples"] = r.sampleSlots;
    j["channels"] = r.header.channels;
    j["orders"] = r.orders;
    j["restart"] = r.restart;
    j["patterns"] = r.songPatterns;
    j["stored_patterns"] = r.storedPatterns;
    nlohmann::ordered_json length;
    if (played) {
        length["seconds"] = std::round(played->seconds * 1000) / 1000;
        length["ended"] = played->ended;
    } else {
        length["seconds"] = nullptr;
    }
    auto rounded = [](double seconds) { return std::round(seconds * 1000) / 1000; };
    if (extras.once) length["one_play_seconds"] = rounded(extras.once->seconds);
    // null: trackers find no end.
    auto trackers = [&](double seconds, bool ends) {
        return ends ? nlohmann::ordered_json(rounded(seconds)) : nlohmann::ordered_json(nullptr);
    };
    length["trackers_seconds"] = trackers(r.trackerSeconds, r.trackerEnds);
    length["reasons"] = session::LengthReasons(r);
    j["duration"] = length;
    nlohmann::ordered_json songs = nlohmann::ordered_json::array();
    for (size_t k = 0; k < r.subsongs.size(); ++k) {
        const std::optional<session::PlayedLength>& here =
            k == 0 ? (extras.once ? extras.once : played)
                   : k - 1 < extras.subsongs.size() ? extras.subsongs[k - 1] : std::optional<session::PlayedLength>{};
        nlohmann::ordered_json song = {{"number", k + 1}, {"first_order", r.subsongs[k].firstOrder}};
        song["seconds"] = here ? nlohmann::ordered_json(rounded(here->seconds)) : nlohmann::ordered_json(nullptr);
        song["trackers_seconds"] = trackers(r.subsongs[k].trackerSeconds, r.subsongs[k].ends);
        songs.push_back(song);
    }
    j["subsongs"] = songs;
    nlohmann::ordered_json samples = nlohmann::ordered_json::array();
    for (const SampleInfo& s : r.samples) {
        samples.push_back({{"number", s.number},
                           {"name", s.name},
                           {"length", s.length},
                           {"loop_start", s.loopStart},
                           {"loop_length", s.loopLength},
                           {"volume", s.volume},
                           {"finetune", s.finetune}});
    }
    j["sample_table"] = samples;
    nlohmann::ordered_json effects = nlohmann::ordered_json::array();
    for (const EffectUse& e : r.effects) {
        nlohmann::ordered_json one = {{"effect", e.code}, {"name", e.name}, {"cells", e.cells}, {"here", session::PlayWord(e.play)}};
        if (e.play != EffectPlay::alike) one["how"] = e.how;
        effects.push_back(one);
    }
    j["effects"] = effects;
    // Names are valid UTF-8 by now; replace keeps dump from throwing all the same.
    return j.dump(2, ' ', true, nlohmann::json::error_handler_t::replace) + "\n";
}

}  // namespace app
