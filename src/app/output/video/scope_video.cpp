#include "app/output/video/scope_video.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "player/observe.h"
#include "session/tick.h"

namespace app {

namespace {

// The canvas is laid out for this size and shown enlarged by whole pixels.
constexpr int designWidth = 960;
constexpr int designHeight = 540;
constexpr int lineHeight = 16;
constexpr int margin = 4;
constexpr int headerHeight = 40;
constexpr int sampleColumns = 38;  // characters of the sample list
constexpr int labelHeight = 18;
constexpr int64_t windowMs = 25;   // of sound in a scope
constexpr double fullScale = 32768;

// The traces' colours, one a channel (the ninth takes the first's again),
// each in levels from black: the anti-aliased edges, and dim for frames.
constexpr machine::Rgb traceColours[] = {0x4FC3F7, 0xFFB74D, 0x81C784, 0xF06292,
                                        0xBA68C8, 0xFFF176, 0x4DD0E1, 0xFF8A65};
constexpr int colourCount = static_cast<int>(std::size(traceColours));
constexpr int levels = 16;
constexpr int firstTraceIndex = 16;  // after the text colours
constexpr int dimLevel = 5;
static_assert(firstTraceIndex + colourCount * levels <= 256);

uint8_t TraceIndex(unsigned channel, int level) {
    return static_cast<uint8_t>(firstTraceIndex + static_cast<int>(channel % colourCount) * levels + level);
}

std::vector<machine::Rgb> ScopePalette() {
    std::vector<machine::Rgb> palette(machine::DacPalette().begin(), machine::DacPalette().end());
    for (int c = 0; c < colourCount; ++c) {
        for (int level = 0; level < levels; ++level) {
            machine::Rgb rgb = 0;
            for (int shift = 0; shift <= 16; shift += 8) {
                unsigned part = (traceColours[c] >> shift) & 0xFF;
                rgb |= static_cast<machine::Rgb>((part * level + (levels - 1) / 2) / (levels - 1)) << shift;
            }
            palette[static_cast<size_t>(firstTraceIndex + c * levels + level)] = rgb;
        }
    }
    return palette;
}

// The automatic gain: a trace's peak fills this much of its half height;
// the gain falls fast when the sound grows and rises slowly when it fades,
// within its bounds.
constexpr double fillShare = 0.9;
constexpr double mostGain = 64;
constexpr double attackSeconds = 0.03;
constexpr double releaseSeconds = 0.8;
// Below this peak a channel is idle: nothing worth a trace.
constexpr double idlePeak = 2;

// Distance from (px, py) to the segment from (x0, y0) to (x1, y1).
float SegmentDistance(float px, float py, float x0, float y0, float x1, float y1) {
    float dx = x1 - x0, dy = y1 - y0;
    float length2 = dx * dx + dy * dy;
    float t = length2 > 0 ? std::clamp(((px - x0) * dx + (py - y0) * dy) / length2, 0.0f, 1.0f) : 0.0f;
    float ex = x0 + t * dx - px, ey = y0 + t * dy - py;
    return std::sqrt(ex * ex + ey * ey);
}

constexpr char playingMark = '\x10';  // a small triangle pointing right

std::string Clock(double seconds) {
    long tenths = std::lround(std::max(seconds, 0.0) * 10);
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld.%ld", tenths / 600, tenths / 10 % 60, tenths % 10);
    return text;
}

Box Inset(const Box& b, int d) { return {b.x + d, b.y + d, b.w - 2 * d, b.h - 2 * d}; }

}  // namespace

ScopeLayout LayoutScopes(VideoSize video, unsigned channels) {
    ScopeLayout l;
    l.scale = std::max(1, std::min(video.width / designWidth, video.height / designHeight));
    l.width = video.width / l.scale;
    l.height = video.height / l.scale;
    l.header = {margin, 2, l.width - 2 * margin, headerHeight};
    int top = headerHeight + 4;
    // The sample list where the scopes keep twice its width.
    int panel = l.width >= 3 * sampleColumns * glyphAdvance ? sampleColumns * glyphAdvance : 0;
    l.samples = {l.width - margin - panel, top, panel, l.height - top};
    Box area{margin, top, l.width - 2 * margin - (panel ? panel + margin : 0), l.height - top - margin};
    unsigned columns = channels > 4 ? 2 : 1;
    unsigned rows = channels == 0 ? 1 : (channels + columns - 1) / columns;
    int cellW = area.w / static_cast<int>(columns);
    int cellH = area.h / static_cast<int>(rows);
    for (unsigned c = 0; c < channels; ++c) {
        // Down the first column, then the second.
        int col = static_cast<int>(c / rows), row = static_cast<int>(c % rows);
        Box cell{area.x + col * cellW, area.y + row * cellH, cellW, cellH};
        Box frame = Inset(cell, 2);
        l.scopes.push_back(frame);
        l.waves.push_back({frame.x + 2, frame.y + labelHeight, frame.w - 4, frame.h - labelHeight - 2});
    }
    return l;
}

ScopeVideo::ScopeVideo(VideoFileOptions options)
    : path_(options.path),
      size_(options.size),
      framesPerSecond_(options.framesPerSecond > 0 ? options.framesPerSecond : scopeFramesPerSecond),
      file_(std::move(options)),
      layout_(LayoutScopes(size_, 4)),
      canvas_(size_.width, size_.height),
      palette_(ScopePalette()) {}

int64_t ScopeVideo::FrameNs(int64_t frame) const { return frame * machine::nsPerSecond / framesPerSecond_; }

void ScopeVideo::BeginModule(ScopeModule module, const session::TickRecord* ticks) {
    module_ = std::move(module);
    ticks_ = ticks;
    layout_ = LayoutScopes(size_, module_.channels);
    channels_.assign(module_.channels, Channel{std::vector<float>(ringSamples, 0.0f), {}});
    started_ = false;
    samplesSeen_ = 0;
    nextFrame_ = 0;
}

void ScopeVideo::WriteVoices(const machine::VoiceBlock& block) {
    if (!started_) {
        started_ = true;
        firstBlockNs_ = block.time;
        rateHz_ = block.rateHz;
    }
    for (unsigned c = 0; c < channels_.size(); ++c) {
        Channel& channel = channels_[c];
        if (static_cast<int>(c) >= block.voices) continue;
        const float* left = block.left + c * block.frames;
        const float* right = block.right + c * block.frames;
        for (size_t i = 0; i < block.frames; ++i) {
            channel.ring[(samplesSeen_ + i) % ringSamples] = left[i] + right[i];
        }
    }
    samplesSeen_ += block.frames;
    // The latest sample's music time.
    DrawUpTo(static_cast<int64_t>((samplesSeen_ - 1) * machine::nsPerSecond / std::max<uint32_t>(rateHz_, 1)));
}

void ScopeVideo::EndModule(double seconds) {
    module_.seconds = seconds;
    DrawUpTo(INT64_MAX);
    offsetSeconds_ += module_.seconds;
    ticks_ = nullptr;
}

void ScopeVideo::Finish() {
    file_.Finish(static_cast<machine::Nanoseconds>(std::llround(offsetSeconds_ * machine::nsPerSecond)));
}

void ScopeVideo::DrawUpTo(int64_t musicNs) {
    int64_t length = std::isfinite(module_.seconds)
                         ? static_cast<int64_t>(std::llround(module_.seconds * machine::nsPerSecond))
                         : INT64_MAX;
    while (FrameNs(nextFrame_) <= musicNs && FrameNs(nextFrame_) < length) {
        int64_t t = FrameNs(nextFrame_);
        Draw(t);
        auto at = static_cast<machine::Nanoseconds>(std::llround(offsetSeconds_ * machine::nsPerSecond)) + t;
        file_.AddPicture(IndexedPicture{canvas_.Pixels(), canvas_.Width(), canvas_.Height(), palette_.data()}, at);
        ++nextFrame_;
        ++framesDrawn_;
    }
}

void ScopeVideo::Draw(int64_t musicNs) {
    canvas_.Fill(black);
    DrawHeader(musicNs);
    for (unsigned c = 0; c < channels_.size(); ++c) DrawScope(c, musicNs);
    DrawSamples();
}

void ScopeVideo::DrawHeader(int64_t musicNs) {
    const int s = layout_.scale;
    const Box& h = layout_.header;
    size_t columns = static_cast<size_t>(h.w / glyphAdvance);
    std::string clock = Clock(static_cast<double>(musicNs) / machine::nsPerSecond + module_.skippedSeconds);
    if (std::isfinite(module_.seconds)) clock += " / " + Clock(module_.seconds + module_.skippedSeconds);
    canvas_.Text(h.x * s, (h.y + 2) * s, module_.title.empty() ? module_.name : module_.title, yellow,
                 columns > clock.size() + 2 ? columns - clock.size() - 2 : 0, s);
    canvas_.Text((h.x + h.w - static_cast<int>(clock.size()) * glyphAdvance) * s, (h.y + 2) * s, clock, white,
                 SIZE_MAX, s);

    std::string about = module_.name + "  " + (module_.tag.empty() ? std::string("15 samples") : module_.tag) + "  " +
                        std::to_string(module_.channels) + " channels";
    std::string where;
    if (ticks_) {
        char text[128];
        // Before the first tick: the song's first row's values.
        bool ticked = ticks_->ms != 0;
        std::snprintf(text, sizeof text, "Position %02u/%02u  Pattern %02u  Row %02u  Speed %u  Tempo %u",
                      unsigned{ticks_->order}, unsigned{module_.songLength}, unsigned{PatternAt(ticks_->order)},
                      unsigned{ticks_->row}, ticked ? unsigned{ticks_->speed} : module_.firstSpeed,
                      ticked ? session::TrackerTempo(ticks_->hz) : module_.firstTempo);
        where = text;
    }
    int second = h.y + 2 + lineHeight + 2;
    canvas_.Text(h.x * s, second * s, where, lightCyan, SIZE_MAX, s);
    if (where.size() + about.size() + 2 <= columns) {
        canvas_.Text((h.x + h.w - static_cast<int>(about.size()) * glyphAdvance) * s, second * s, about, lightGrey,
                     SIZE_MAX, s);
    }
    canvas_.FillRect(h.x * s, (h.y + h.h) * s, h.w * s, s, blue);
}

void ScopeVideo::DrawScope(unsigned c, int64_t musicNs) {
    const int s = layout_.scale;
    const Box frame{layout_.scopes[c].x * s, layout_.scopes[c].y * s, layout_.scopes[c].w * s, layout_.scopes[c].h * s};
    const Box wave{layout_.waves[c].x * s, layout_.waves[c].y * s, layout_.waves[c].w * s, layout_.waves[c].h * s};
    Channel& channel = channels_[c];

    // The window ends at the picture's time; it starts at the last rising
    // zero crossing within half a window before, so a steady tone stands still.
    auto count = static_cast<int64_t>(rateHz_ * windowMs / 1000);
    int64_t end = musicNs * rateHz_ / machine::nsPerSecond + 1;
    int64_t oldest = static_cast<int64_t>(samplesSeen_) - static_cast<int64_t>(ringSamples);
    auto sample = [&](int64_t i) -> float {
        if (i < 0 || i < oldest || i >= static_cast<int64_t>(samplesSeen_)) return 0.0f;
        return channel.ring[static_cast<size_t>(i) % ringSamples];
    };
    // Of the rising zero crossings within half a window before, the start
    // whose window looks most like the one drawn before: a wave that repeats
    // stands still.
    int64_t start = end - count;
    double best = -1;
    bool first = true;
    for (int64_t i = end - count; i > end - count - count / 2; --i) {
        if (!(sample(i - 1) < 0 && sample(i) >= 0)) continue;
        if (channel.shown.empty()) {
            start = i;
            break;
        }
        double score = 0;
        for (size_t k = 0; k < channel.shown.size(); k += 2) score += channel.shown[k] * sample(i + static_cast<int64_t>(k));
        if (first || score > best) {
            best = score;
            start = i;
            first = false;
        }
    }
    channel.shown.resize(static_cast<size_t>(count));
    for (int64_t i = 0; i < count; ++i) channel.shown[static_cast<size_t>(i)] = sample(start + i);
    float peak = 0, low = 0, high = 0;
    for (int64_t i = start; i < start + count; ++i) {
        float v = sample(i);
        peak = std::max(peak, std::abs(v));
        low = std::min(low, v);
        high = std::max(high, v);
    }

    // The label: the channel and the name of its instrument.
    const session::TickRecord::Channel* state = ticks_ && c < ticks_->channels.size() ? &ticks_->channels[c] : nullptr;
    bool sounding = state && state->volume > 0 && state->period > 0;
    // A voice held still (a one-shot sample ended off zero) is idle too.
    channel.idle = !sounding || high - low < idlePeak || rateHz_ == 0;
    if (!channel.idle) {
        double target = std::clamp(fillShare * fullScale / peak, 1.0, mostGain);
        double seconds = 1.0 / framesPerSecond_;
        double rate = 1 - std::exp(-seconds / (target < channel.gain ? attackSeconds : releaseSeconds));
        channel.gain += (target - channel.gain) * rate;
        // Never past the panel's edge.
        channel.gain = std::max(1.0, std::min(channel.gain, fullScale / peak));
    }
    int thin = std::max(1, s / 2);
    // Idle: grey throughout, no trace.
    auto tone = [&](int level) { return channel.idle ? uint8_t{darkGrey} : TraceIndex(c, level); };
    canvas_.Frame(frame.x, frame.y, frame.w, frame.h, tone(dimLevel), thin);
    std::string name;
    if (state && state->instrument >= 1 && state->instrument <= module_.sampleNames.size()) {
        name = module_.sampleNames[state->instrument - 1u];
    }
    std::string number = std::to_string(c + 1);
    char right[24];
    if (channel.idle) {
        std::snprintf(right, sizeof right, "idle");
    } else {
        std::snprintf(right, sizeof right, "x%.*f", channel.gain < 10 ? 1 : 0, channel.gain);
    }
    int rightX = frame.x + frame.w - (static_cast<int>(std::strlen(right)) * glyphAdvance + 4) * s;
    int labelY = frame.y + s;
    canvas_.Text(frame.x + 4 * s, labelY, number, tone(levels - 1), SIZE_MAX, s);
    int nameColumns = (rightX - frame.x) / (glyphAdvance * s) - 5;
    canvas_.Text(frame.x + (4 + 3 * glyphAdvance) * s, labelY, name, channel.idle ? darkGrey : lightGrey,
                 static_cast<size_t>(std::max(0, nameColumns)), s);
    canvas_.Text(rightX, labelY, right, tone(9), SIZE_MAX, s);

    int centre = wave.y + wave.h / 2;
    canvas_.FillRect(wave.x, centre - thin / 2, wave.w, thin, tone(3));
    if (channel.idle || wave.w <= 0 || count < 2) return;

    // One point a sample, across the box; the trace stays inside it.
    double half = wave.h / 2.0 - 2.0 * s;
    std::vector<float> ys(static_cast<size_t>(count));
    for (int64_t i = 0; i < count; ++i) {
        double v = std::clamp(sample(start + i) / fullScale * channel.gain, -1.0, 1.0);
        ys[static_cast<size_t>(i)] = static_cast<float>(wave.h / 2.0 - v * half);
    }
    DrawTrace(c, wave, ys);
}

void ScopeVideo::DrawTrace(unsigned c, const Box& box, const std::vector<float>& ys) {
    coverage_.assign(static_cast<size_t>(box.w) * box.h, 0.0f);
    // 2 pixels thick at 720p, 2.5 at 1080p, in proportion above.
    const float radius = std::max(1.0f, 0.625f * static_cast<float>(layout_.scale));
    const float reach = radius + 1;
    const float step = static_cast<float>(box.w - 1) / static_cast<float>(ys.size() - 1);
    for (size_t i = 0; i + 1 < ys.size(); ++i) {
        float x0 = static_cast<float>(i) * step, x1 = x0 + step;
        float y0 = ys[i], y1 = ys[i + 1];
        int left = std::max(0, static_cast<int>(std::floor(x0 - reach)));
        int right = std::min(box.w - 1, static_cast<int>(std::ceil(x1 + reach)));
        int top = std::max(0, static_cast<int>(std::floor(std::min(y0, y1) - reach)));
        int bottom = std::min(box.h - 1, static_cast<int>(std::ceil(std::max(y0, y1) + reach)));
        for (int y = top; y <= bottom; ++y) {
            float* row = coverage_.data() + static_cast<size_t>(y) * box.w;
            for (int x = left; x <= right; ++x) {
                float d = SegmentDistance(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f, x0, y0, x1, y1);
                row[x] = std::max(row[x], std::clamp(radius + 0.5f - d, 0.0f, 1.0f));
            }
        }
    }
    for (int y = 0; y < box.h; ++y) {
        const float* row = coverage_.data() + static_cast<size_t>(y) * box.w;
        uint8_t* out = canvas_.Row(box.y + y) + box.x;
        for (int x = 0; x < box.w; ++x) {
            int level = static_cast<int>(std::lround(row[x] * (levels - 1)));
            // Faint edges do not darken the centre line.
            if (level > 0 && (out[x] == black || level >= levels / 2)) out[x] = TraceIndex(c, level);
        }
    }
}

void ScopeVideo::DrawSamples() {
    const int s = layout_.scale;
    const Box& panel = layout_.samples;
    if (panel.w == 0) return;
    std::vector<bool> playing(module_.sampleNames.size(), false);
    if (ticks_) {
        for (const auto& channel : ticks_->channels) {
            if (channel.volume > 0 && channel.period > 0 && channel.instrument >= 1 &&
                channel.instrument <= playing.size()) {
                playing[channel.instrument - 1u] = true;
            }
        }
    }
    // The samples with a name, or playing: the others would be blank lines.
    int line = 0;
    for (size_t i = 0; i < module_.sampleNames.size(); ++i) {
        bool named = module_.sampleNames[i].find_first_not_of(' ') != std::string::npos;
        if (!named && !playing[i]) continue;
        int y = panel.y + line * lineHeight;
        if (y + lineHeight > panel.y + panel.h + 1) break;
        ++line;
        char number[24];
        std::snprintf(number, sizeof number, "%02zu", i + 1);
        canvas_.Text(panel.x * s, y * s, number, playing[i] ? white : darkGrey, SIZE_MAX, s);
        if (playing[i]) canvas_.Text((panel.x + 2 * glyphAdvance) * s, y * s, std::string(1, playingMark), yellow, SIZE_MAX, s);
        canvas_.Text((panel.x + 3 * glyphAdvance) * s, y * s, module_.sampleNames[i], playing[i] ? white : lightGrey,
                     static_cast<size_t>(sampleColumns - 3), s);
    }
}

}  // namespace app
