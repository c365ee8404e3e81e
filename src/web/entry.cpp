// The WebAssembly module's door to JavaScript: the runs it exports and the
// page's functions it calls (imports.js), which hand everything on to the
// Module's `host` object. The numbers both sides share are protocol.h's.
#include <emscripten/emscripten.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "player/control.h"
#include "player/observe.h"
#include "session/exit_codes.h"
#include "session/texts.h"
#include "session/tick.h"
#include "web/check_json.h"
#include "web/picture.h"
#include "web/protocol.h"
#include "web/run.h"

extern "C" {
// imports.js
void web_sound(const int16_t* frames, size_t count, uint32_t rateHz);
void web_retrace(uint32_t retrace, uint32_t mode, uint32_t crc32);
void web_picture(const uint8_t* rgba, int width, int height);
void web_tick(const char* line, size_t length);
void web_status(const uint32_t* status, size_t count);
void web_voices(const float* samples, size_t frames, int channels, uint32_t rateHz);
int web_poll();
}

namespace {

using web::protocol::Exit;
using web::protocol::StatusField;
using web::protocol::Want;

static_assert(static_cast<int>(Exit::notLoaded) == session::exitIncomplete);
static_assert(static_cast<int>(Exit::stopped) == session::exitStopped);

constexpr size_t mostChannels = 8;
// The card hands over its sound a few frames at a time (at every register
// write), and a call out of the module costs more than their copy: the page
// gets it in blocks of up to this many frames, each before any other call,
// so that every call sees all the sound made before it.
constexpr size_t soundBlockFrames = 4096;

constexpr size_t Field(StatusField field) { return static_cast<size_t>(field); }

class JsHost : public web::WebHost, public machine::VoiceTap {
public:
    explicit JsHost(int wants) : wants_(wants) {}

    void Sound(const int16_t* frames, size_t count, uint32_t rateHz) override {
        if (rateHz != soundRateHz_ || held_ + count > soundBlockFrames) FlushSound();
        if (count >= soundBlockFrames) {
            web_sound(frames, count, rateHz);
            return;
        }
        std::copy_n(frames, 2 * count, sound_ + 2 * held_);
        held_ += count;
        soundRateHz_ = rateHz;
    }

    // What Sound holds, to the page.
    void FlushSound() {
        if (held_ != 0) web_sound(sound_, held_, soundRateHz_);
        held_ = 0;
    }

    void Retrace(const machine::RetraceFrame& frame) override {
        if (!Wants(Want::crcs) && !Wants(Want::pictures)) return;
        uint32_t crc = crc_.At(frame);
        FlushSound();
        if (Wants(Want::pictures) && crc_.Changed()) {
            machine::PictureSize size = web::ScreenRgba(frame, picture_);
            web_picture(picture_, size.width, size.height);
        }
        if (Wants(Want::crcs)) web_retrace(static_cast<uint32_t>(frame.retrace), frame.mode, crc);
    }

    void EndScreen(const machine::RetraceFrame& frame) override {
        if (!Wants(Want::pictures)) return;
        FlushSound();
        machine::PictureSize size = web::ScreenRgba(frame, picture_);
        web_picture(picture_, size.width, size.height);
    }

    void Tick(const session::TickRecord& tick) override {
        if (Wants(Want::ticks) || Wants(Want::status)) FlushSound();
        if (Wants(Want::ticks)) {
            std::string line = session::TickLogLine(tick);
            line += '\n';
            web_tick(line.data(), line.size());
        }
        if (Wants(Want::status)) {
            uint32_t status[Field(StatusField::levels) + mostChannels] = {};
            size_t channels = std::min(tick.channels.size(), mostChannels);
            status[Field(StatusField::ms)] = tick.ms;
            status[Field(StatusField::order)] = tick.order;
            status[Field(StatusField::pattern)] = PatternAt(tick.order);
            status[Field(StatusField::row)] = tick.row;
            status[Field(StatusField::speed)] = tick.speed;
            status[Field(StatusField::hz)] = tick.hz;
            status[Field(StatusField::tempo)] = session::TrackerTempo(tick.hz);
            status[Field(StatusField::channels)] = static_cast<uint32_t>(channels);
            for (size_t k = 0; k < channels; ++k) {
                status[Field(StatusField::levels) + k] = ChannelAt(static_cast<uint16_t>(k)).vuVolume;
            }
            web_status(status, Field(StatusField::levels) + channels);
        }
    }

    machine::VoiceTap* Voices() override { return Wants(Want::scopes) ? this : nullptr; }

    // The first channels' voices, each as the sum of its two sides: channel
    // c's frame i at [c * frames + i].
    void WriteVoices(const machine::VoiceBlock& block) override {
        int channels = std::min<int>(block.voices, static_cast<int>(mostChannels));
        voices_.resize(static_cast<size_t>(channels) * block.frames);
        for (int c = 0; c < channels; ++c) {
            const float* left = block.left + c * block.frames;
            const float* right = block.right + c * block.frames;
            float* out = voices_.data() + c * block.frames;
            for (size_t i = 0; i < block.frames; ++i) out[i] = left[i] + right[i];
        }
        FlushSound();
        web_voices(voices_.data(), block.frames, channels, block.rateHz);
    }

    web::Request Poll() override {
        FlushSound();
        switch (static_cast<web::protocol::Request>(web_poll())) {
            case web::protocol::Request::stop:
                return web::Request::stop;
            case web::protocol::Request::breakKey:
                return web::Request::breakKey;
            default:
                return web::Request::none;
        }
    }

private:
    bool Wants(Want want) const { return (wants_ & static_cast<int>(want)) != 0; }

    int wants_;
    size_t held_ = 0;  // frames in sound_
    uint32_t soundRateHz_ = 0;
    static int16_t sound_[2 * soundBlockFrames];
    web::ScreenCrc crc_;
    std::vector<float> voices_;
    static uint8_t picture_[machine::maxScreenPixels * 4];
};

uint8_t JsHost::picture_[machine::maxScreenPixels * 4];
int16_t JsHost::sound_[2 * soundBlockFrames];

web::MachineSetup Setup(const char* dataDir, int pollMicros, bool card) {
    web::MachineSetup setup;
    setup.dataDir = dataDir;
    setup.card = card;
    if (pollMicros > 0) setup.pollQuantum = static_cast<machine::Nanoseconds>(pollMicros) * 1000;
    return setup;
}

web::PlayResult lastPlay;
std::string lastText;

const char* Keep(std::string text) {
    lastText = std::move(text);
    return lastText.c_str();
}

}  // namespace

extern "C" {

// The demo on the embedded assets; its exit code, or Exit::stopped.
EMSCRIPTEN_KEEPALIVE int web_run_demo(int wants, int pollMicros) {
    JsHost host(wants);
    int code = web::RunDemo(host, Setup("/data", pollMicros, true));
    host.FlushSound();
    return code;
}

// One module of /mods. cutSeconds < 0: no cut; fromOrder < 0: from the start;
// fromRow: the row in that position (-1 or 0: its first row read there, as
// `retrace play -s ORDER`; else as `-s ORDER:ROW`).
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
        if (fromRow > 0) options.start->row = static_cast<uint16_t>(fromRow);
    }
    lastPlay = web::RunPlay(host, Setup("/mods", pollMicros, card != 0), options);
    host.FlushSound();
    return lastPlay.code;
}

EMSCRIPTEN_KEEPALIVE double web_play_seconds() { return lastPlay.musicSeconds; }
EMSCRIPTEN_KEEPALIVE int web_play_load_error() { return lastPlay.loadError; }
EMSCRIPTEN_KEEPALIVE int web_play_reached() { return lastPlay.reached ? 1 : 0; }

// What the page says of a file before it plays it: see web/check_json.h.
EMSCRIPTEN_KEEPALIVE const char* web_check_module(const char* name, const uint8_t* bytes, int size) {
    return Keep(web::CheckJson("/check", name, bytes, size > 0 ? static_cast<size_t>(size) : 0));
}

// The texts both front ends show.
EMSCRIPTEN_KEEPALIVE const char* web_clock_text(double seconds) { return Keep(session::ClockText(seconds)); }

// Why a module of /mods did not load, by the loader's code (of a play run
// or a check), as `retrace play` says it.
EMSCRIPTEN_KEEPALIVE const char* web_load_failure(const char* name, int code) {
    return Keep(web::LoadFailureLine("/mods", name, static_cast<uint16_t>(code)));
}

}  // extern "C"
