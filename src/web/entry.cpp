// The WebAssembly module's door to JavaScript: the runs it exports and the
// page's functions it calls (imports.js), which hand everything on to the
// Module's `host` object.
#include <emscripten/emscripten.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "player/observe.h"
#include "web/check_json.h"
#include "web/picture.h"
#include "web/run.h"

extern "C" {
// imports.js
void web_sound(const int16_t* frames, size_t count, uint32_t rateHz);
void web_retrace(uint32_t retrace, uint32_t mode, uint32_t crc32);
void web_picture(const uint8_t* rgba, int width, int height);
void web_tick(const char* line, size_t length);
void web_status(const uint32_t* status, size_t count);
int web_poll();
}

namespace {

constexpr size_t mostChannels = 8;

// What the page asks a run to hand it.
enum Want : int {
    wantCrcs = 1,      // the CRC-32 of the screen at every retrace
    wantPictures = 2,  // the picture whenever the screen changes
    wantTicks = 4,     // the tick log's lines
    wantStatus = 8,    // the play status at every tick
};

// The play status: the tick's place and tempo, then one level per channel.
enum StatusField : size_t { statusMs, statusOrder, statusPattern, statusRow, statusSpeed, statusHz, statusChannels,
                            statusLevels };

class JsHost : public web::WebHost {
public:
    explicit JsHost(int wants) : wants_(wants) {}

    void Sound(const int16_t* frames, size_t count, uint32_t rateHz) override { web_sound(frames, count, rateHz); }

    void Retrace(const machine::RetraceFrame& frame) override {
        if (!(wants_ & (wantCrcs | wantPictures))) return;
        uint32_t crc = crc_.At(frame);
        if ((wants_ & wantPictures) && crc_.Changed()) {
            machine::PictureSize size = web::ScreenRgba(frame, picture_);
            web_picture(picture_, size.width, size.height);
        }
        if (wants_ & wantCrcs) web_retrace(static_cast<uint32_t>(frame.retrace), frame.mode, crc);
    }

    void EndScreen(const machine::RetraceFrame& frame) override {
        if (!(wants_ & wantPictures)) return;
        machine::PictureSize size = web::ScreenRgba(frame, picture_);
        web_picture(picture_, size.width, size.height);
    }

    void Tick(const session::TickRecord& tick) override {
        if (wants_ & wantTicks) {
            std::string line = session::TickLogLine(tick);
            line += '\n';
            web_tick(line.data(), line.size());
        }
        if (wants_ & wantStatus) {
            uint32_t status[statusLevels + mostChannels] = {};
            size_t channels = std::min(tick.channels.size(), mostChannels);
            status[statusMs] = tick.ms;
            status[statusOrder] = tick.order;
            status[statusPattern] = PatternAt(tick.order);
            status[statusRow] = tick.row;
            status[statusSpeed] = tick.speed;
            status[statusHz] = tick.hz;
            status[statusChannels] = static_cast<uint32_t>(channels);
            for (size_t k = 0; k < channels; ++k) status[statusLevels + k] = ChannelAt(static_cast<uint16_t>(k)).vuVolume;
            web_status(status, statusLevels + channels);
        }
    }

    web::Request Poll() override {
        switch (web_poll()) {
            case 1:
                return web::Request::stop;
            case 2:
                return web::Request::breakKey;
            default:
                return web::Request::none;
        }
    }

private:
    int wants_;
    web::ScreenCrc crc_;
    static uint8_t picture_[machine::maxScreenPixels * 4];
};

uint8_t JsHost::picture_[machine::maxScreenPixels * 4];

web::MachineSetup Setup(const char* dataDir, int pollMicros, bool card) {
    web::MachineSetup setup;
    setup.dataDir = dataDir;
    setup.card = card;
    if (pollMicros > 0) setup.pollQuantum = static_cast<machine::Nanoseconds>(pollMicros) * 1000;
    return setup;
}

web::PlayResult lastPlay;
std::string lastCheck;

}  // namespace

extern "C" {

// The demo on the embedded assets; its exit code, or 130 when stopped.
EMSCRIPTEN_KEEPALIVE int web_run_demo(int wants, int pollMicros) {
    JsHost host(wants);
    return web::RunDemo(host, Setup("/data", pollMicros, true));
}

// One module of /mods. cutSeconds < 0: no cut; fromOrder < 0: from the start,
// else from the first row played at that order position (fromRow < 0, as
// `retrace play -s ORDER`) or from row fromRow there (`-s ORDER:ROW`).
EMSCRIPTEN_KEEPALIVE int web_run_play(const char* name, int loops, double capSeconds, double cutSeconds,
                                      int fromOrder, int fromRow, int wants, int pollMicros, int card) {
    JsHost host(wants);
    web::PlayOptions options;
    options.name = name;
    options.loops = loops > 0 ? static_cast<unsigned>(loops) : 0;
    options.capSeconds = capSeconds;
    if (cutSeconds >= 0) options.cutSeconds = cutSeconds;
    if (fromOrder >= 0) {
        options.start = session::StartPosition{static_cast<uint16_t>(fromOrder), std::nullopt};
        if (fromRow >= 0) options.start->row = static_cast<uint16_t>(fromRow);
    }
    lastPlay = web::RunPlay(host, Setup("/mods", pollMicros, card != 0), options);
    return lastPlay.code;
}

EMSCRIPTEN_KEEPALIVE double web_play_seconds() { return lastPlay.musicSeconds; }
EMSCRIPTEN_KEEPALIVE int web_play_load_error() { return lastPlay.loadError; }
// The line `retrace play` says of a module that did not load; "" when it did.
EMSCRIPTEN_KEEPALIVE const char* web_play_load_failure() { return lastPlay.loadFailure.c_str(); }
EMSCRIPTEN_KEEPALIVE int web_play_reached() { return lastPlay.reached ? 1 : 0; }

// What the page says of a file before it plays it: see web/check_json.h.
EMSCRIPTEN_KEEPALIVE const char* web_check_module(const char* name, const uint8_t* bytes, int size) {
    lastCheck = web::CheckJson("/check", name, bytes, size > 0 ? static_cast<size_t>(size) : 0);
    return lastCheck.c_str();
}

}  // extern "C"
