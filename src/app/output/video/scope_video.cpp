#include "app/output/video/scope_video.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "player/observe.h"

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
      file_(std::move(options)),
      layout_(LayoutScopes(size_, 4)),
      canvas_(layout_.width, layout_.height) {}

int64_t ScopeVideo::FrameNs(int64_t frame) const { return frame * machine::nsPerSecond / scopeFramesPerSecond; }

void ScopeVideo::BeginModule(ScopeModule module, const session::TickRecord* ticks) {
    module_ = std::move(module);
    ticks_ = ticks;
    layout_ = LayoutScopes(size_, module_.channels);
    channels_.assign(module_.channels, Channel{std::vector<float>(ringSamples, 0.0f), 0});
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
        file_.AddPicture(IndexedPicture{canvas_.Pixels(), canvas_.Width(), canvas_.Height(), Canvas::Palette()}, at);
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
    const Box& h = layout_.header;
    size_t columns = static_cast<size_t>(h.w / glyphAdvance);
    std::string clock = Clock(static_cast<double>(musicNs) / machine::nsPerSecond);
    if (std::isfinite(module_.seconds)) clock += " / " + Clock(module_.seconds);
    canvas_.Text(h.x, h.y + 2, module_.title.empty() ? module_.name : module_.title, yellow,
                 columns > clock.size() + 2 ? columns - clock.size() - 2 : 0);
    canvas_.Text(h.x + h.w - static_cast<int>(clock.size()) * glyphAdvance, h.y + 2, clock, white);

    std::string about = module_.name + "  " + (module_.tag.empty() ? std::string("15 samples") : module_.tag) + "  " +
                        std::to_string(module_.channels) + " channels";
    std::string where;
    if (ticks_) {
        char text[128];
        // Tempo in beats a minute: four rows a beat at six ticks a row.
        std::snprintf(text, sizeof text, "Position %02u/%02u  Pattern %02u  Row %02u  Speed %u  Tempo %u",
                      unsigned{ticks_->order}, unsigned{module_.songLength}, unsigned{PatternAt(ticks_->order)},
                      unsigned{ticks_->row}, unsigned{ticks_->speed}, (unsigned{ticks_->hz} * 5 + 1) / 2);
        where = text;
    }
    canvas_.Text(h.x, h.y + 2 + lineHeight + 2, where, lightCyan);
    if (where.size() + about.size() + 2 <= columns) {
        canvas_.Text(h.x + h.w - static_cast<int>(about.size()) * glyphAdvance, h.y + 2 + lineHeight + 2, about,
                     lightGrey);
    }
    canvas_.FillRect(h.x, h.y + h.h, h.w, 1, blue);
}

void ScopeVideo::DrawScope(unsigned c, int64_t musicNs) {
    const Box& frame = layout_.scopes[c];
    const Box& wave = layout_.waves[c];
    canvas_.Frame(frame.x, frame.y, frame.w, frame.h, blue);

    // The label: the channel and the name of its instrument.
    const session::TickRecord::Channel* state = ticks_ && c < ticks_->channels.size() ? &ticks_->channels[c] : nullptr;
    bool sounding = state && state->volume > 0 && state->period > 0;
    std::string name;
    if (state && state->instrument >= 1 && state->instrument <= module_.sampleNames.size()) {
        name = module_.sampleNames[state->instrument - 1u];
    }
    std::string number = std::to_string(c + 1);
    canvas_.Text(frame.x + 4, frame.y + 1, number, sounding ? white : darkGrey);
    canvas_.Text(frame.x + 4 + 3 * glyphAdvance, frame.y + 1, name, sounding ? lightCyan : darkGrey,
                 static_cast<size_t>(std::max(0, frame.w / glyphAdvance - 4)));

    int centre = wave.y + wave.h / 2;
    double half = wave.h / 2 - 1;
    canvas_.FillRect(wave.x, centre, wave.w, 1, darkGrey);
    if (rateHz_ == 0 || wave.w <= 0) return;

    // The window ends at the picture's time; it starts at the last rising
    // zero crossing within half a window before, so a steady tone stands still.
    const Channel& channel = channels_[c];
    auto count = static_cast<int64_t>(rateHz_ * windowMs / 1000);
    int64_t end = musicNs * rateHz_ / machine::nsPerSecond + 1;
    int64_t oldest = static_cast<int64_t>(samplesSeen_) - static_cast<int64_t>(ringSamples);
    auto sample = [&](int64_t i) -> float {
        if (i < 0 || i < oldest || i >= static_cast<int64_t>(samplesSeen_)) return 0.0f;
        return channel.ring[static_cast<size_t>(i) % ringSamples];
    };
    int64_t start = end - count;
    for (int64_t i = end - count; i > end - count - count / 2; --i) {
        if (sample(i - 1) < 0 && sample(i) >= 0) {
            start = i;
            break;
        }
    }
    auto y = [&](float v) {
        int offset = static_cast<int>(std::lround(std::clamp(v / fullScale, -1.0, 1.0) * half));
        return centre - offset;
    };
    int previous = y(sample(start));
    for (int x = 0; x < wave.w; ++x) {
        int64_t from = start + x * count / wave.w;
        int64_t to = std::max(from + 1, start + (x + 1) * count / wave.w);
        int low = previous, high = previous;
        for (int64_t i = from; i < to; ++i) {
            int v = y(sample(i));
            low = std::min(low, v);
            high = std::max(high, v);
            previous = v;
        }
        canvas_.VerticalSpan(wave.x + x, low, high, lightGreen);
    }
}

void ScopeVideo::DrawSamples() {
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
    for (size_t i = 0; i < module_.sampleNames.size(); ++i) {
        int y = panel.y + static_cast<int>(i) * lineHeight;
        if (y + lineHeight > panel.y + panel.h + 1) break;
        char number[24];
        std::snprintf(number, sizeof number, "%02zu", i + 1);
        canvas_.Text(panel.x, y, number, playing[i] ? white : darkGrey);
        if (playing[i]) canvas_.Text(panel.x + 2 * glyphAdvance, y, std::string(1, playingMark), yellow);
        canvas_.Text(panel.x + 3 * glyphAdvance, y, module_.sampleNames[i], playing[i] ? white : lightGrey,
                     static_cast<size_t>(sampleColumns - 3));
    }
}

}  // namespace app
