/*
 * Runs a module through libxmp frame by frame and copies what it reports into plain structs that
 * outlive the libxmp context. PlayWithXmp loads the module, starts the player, takes the sample
 * lengths, then turns each frame into one tick; a failed setup step returns an error text and no
 * song. XmpTickLine formats one such tick as a JSON line.
 */
#include "xmp_reference.h"

#include <xmp.h>

#include <cstdio>
#include <memory>

namespace reference {

namespace {

struct ContextDeleter {
    void operator()(char* context) const {
        // Undoes the setup in reverse: the player ends before its module is released, and the
        // context goes last.
        xmp_end_player(context);
        xmp_release_module(context);
        xmp_free_context(context);
    }
};

}  // namespace

XmpResult PlayWithXmp(const std::filesystem::path& module, size_t maxTicks) {
    XmpResult result;
    xmp_context raw = xmp_create_context();
    if (raw == nullptr) return {std::nullopt, "libxmp: no context"};
    if (int code = xmp_load_module(raw, module.c_str()); code != 0) {
        xmp_free_context(raw);
        return {std::nullopt, "libxmp cannot load " + module.string() + " (" + std::to_string(code) + ")"};
    }
    if (xmp_start_player(raw, 44100, 0) != 0) {
        xmp_release_module(raw);
        xmp_free_context(raw);
        return {std::nullopt, "libxmp cannot start " + module.string()};
    }
    // From here the deleter cleans up on every return; the failed steps above free by hand just
    // what was already set up.
    std::unique_ptr<char, ContextDeleter> context(raw);
    xmp_set_player(raw, XMP_PLAYER_MODE, XMP_MODE_PROTRACKER);

    xmp_module_info info;
    xmp_get_module_info(raw, &info);
    const xmp_module& mod = *info.mod;
    XmpSong song;
    song.type = mod.type;
    song.sampleLength.assign(32, 0);
    for (int i = 0; i < mod.ins && i < 31; ++i) {
        const xmp_instrument& ins = mod.xxi[i];
        // Instrument i is sample number i + 1, so slot 0 stays 0; without a sub-instrument there
        // is no sub[0] to read and the length stays 0.
        if (ins.nsm > 0 && ins.sub[0].sid < mod.smp) song.sampleLength[i + 1] = mod.xxs[ins.sub[0].sid].len;
    }
    xmp_frame_info frame;
    while (song.ticks.size() < maxTicks && xmp_play_frame(raw) == 0) {
        xmp_get_frame_info(raw, &frame);
        // Leaves before the frame is stored, so the first tick of a second pass is not recorded.
        if (frame.loop_count > 0) break;
        XmpTick tick{frame.pos, frame.row, frame.frame, frame.speed, frame.bpm, {}};
        for (int k = 0; k < mod.chn && k < XMP_MAX_CHANNELS; ++k) {
            const xmp_channel_info& c = frame.channel_info[k];
            XmpChannel ch;
            // libxmp counts periods in 1/4096 units: 1753088 becomes 428.0.
            ch.period = c.period / 4096.0;
            ch.volume = c.volume;
            ch.instrument = c.instrument < mod.ins ? c.instrument + 1 : 0;
            ch.position = static_cast<int>(c.position);
            if (c.sample < mod.smp) {
                const xmp_sample& s = mod.xxs[c.sample];
                ch.ended = (~s.flg & XMP_SAMPLE_LOOP) && static_cast<int>(c.position) >= s.len;
            }
            ch.note = c.event.note;
            ch.sample = c.event.ins;
            // Effect numbers above 0x0F become -1, which XmpTickLine prints as ? before the
            // parameter.
            ch.command = c.event.fxt <= 0x0F ? c.event.fxt : -1;
            ch.param = c.event.fxp;
            tick.channels.push_back(ch);
        }
        song.ticks.push_back(std::move(tick));
    }
    result.song = std::move(song);
    return result;
}

std::string XmpTickLine(const XmpTick& t) {
    char head[128];
    std::snprintf(head, sizeof head, "{\"order\": %d, \"row\": %d, \"tick\": %d, \"speed\": %d, \"bpm\": %d, \"ch\": [",
                  t.order, t.row, t.tick, t.speed, t.bpm);
    std::string line = head;
    for (size_t k = 0; k < t.channels.size(); ++k) {
        const XmpChannel& c = t.channels[k];
        char cell[96];
        if (c.command >= 0) {
            std::snprintf(cell, sizeof cell, "%s[%.3f, %d, %d, %d, \"%X%02X\"]", k ? ", " : "", c.period, c.volume,
                          c.instrument, c.ended ? 1 : 0, c.command, c.param);
        } else {
            std::snprintf(cell, sizeof cell, "%s[%.3f, %d, %d, %d, \"?%02X\"]", k ? ", " : "", c.period, c.volume,
                          c.instrument, c.ended ? 1 : 0, c.param);
        }
        line += cell;
    }
    line += "]}";
    return line;
}

}  // namespace reference
