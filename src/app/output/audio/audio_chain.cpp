#include "app/output/audio/audio_chain.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>

#include "app/front_end_error.h"
#include "session/texts.h"

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace app {

namespace {

constexpr size_t resamplerRoomBytes = size_t{32} << 20;

// Interleaved stereo frames into a left and a right channel.
void Split(const int16_t* frames, size_t count, int16_t* left, int16_t* right) {
    size_t i = 0;
#if defined(__SSE2__) && defined(__x86_64__)
    for (; i + 8 <= count; i += 8) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(frames + 2 * i));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(frames + 2 * i + 8));
        // Each 32-bit lane holds a frame: left in its low half, right in its high.
        __m128i l = _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(a, 16), 16), _mm_srai_epi32(_mm_slli_epi32(b, 16), 16));
        __m128i r = _mm_packs_epi32(_mm_srai_epi32(a, 16), _mm_srai_epi32(b, 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(left + i), l);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(right + i), r);
    }
#endif
    for (; i < count; ++i) {
        left[i] = frames[2 * i];
        right[i] = frames[2 * i + 1];
    }
}

}  // namespace

std::vector<AudioFile> AudioOutputs::Files() const {
    std::vector<AudioFile> chosen;
    for (size_t i = 0; i < audioFormatCount; ++i) {
        if (files[i]) chosen.push_back({*files[i], audioFormats[i].format});
    }
    if (output) {
        std::optional<AudioFormat> named = format ? format : AudioFormatOf(*output);
        if (!named) {
            throw FrontEndError(IsStandardOutput(*output)
                                    ? "standard output needs --format (" + AudioFormatNames() + ")"
                                    : "no sound format for " + session::PrintableName(output->string()) + " (its extension is not one of " +
                                          AudioFormatNames() + "; see --format)");
        }
        chosen.push_back({*output, *named});
    }
    // The native rate is known only once the card plays.
    for (const AudioFile& file : chosen) {
        if (nativeRate) continue;
        if (std::optional<std::string> why = CannotEncode(file.format, rateHz)) {
            throw FrontEndError("cannot write " + session::PrintableName(file.path.string()) + ": " + *why);
        }
    }
    return chosen;
}

AudioChain::AudioChain(const AudioOutputs& outputs, machine::AudioSink* tap, double gainDb)
    : rateHz_(outputs.nativeRate ? 0 : outputs.rateHz),
      askedRateHz_(outputs.rateHz),
      gain_(static_cast<float>(std::pow(10.0, gainDb / 20))),
      tap_(tap) {
    for (const AudioFile& file : outputs.Files()) encoders_.push_back(std::make_unique<AudioEncoder>(file.path, file.format));
    if (Empty()) return;
    filling_ = NewBlock();
    try {
        for (int c = 0; c < 2; ++c) channels_[c].thread = std::thread([this, c] { ResampleLoop(c); });
        encoder_ = std::thread([this] { EncodeLoop(); });
    } catch (const std::system_error& error) {
        Stop();  // those that started
        throw ResourceError(std::string("cannot start the sound files' threads: ") + error.what());
    }
    // safety: libsoxr does not check its own allocations (one that fails is
    // written through as a null pointer), and makes them on its first blocks:
    // the room they need is made sure of here, before the run.
    void* room = std::malloc(resamplerRoomBytes);
    if (!room) {
        Stop();
        throw ResourceError("not enough memory for the sound files' resampling");
    }
    std::free(room);
}

void AudioChain::SetTags(const AudioTags& tags) {
    for (auto& encoder : encoders_) encoder->SetTags(tags);
}

void AudioChain::WriteFrames(const int16_t* frames, size_t count, uint32_t rateHz) {
    // After a failure the card may render on up to the machine's next stop
    // point: that sound is dropped.
    if (Empty() || failed_) return;
    if (rateHz != cardRateHz_) Submit(false);
    cardRateHz_ = rateHz;
    while (count > 0) {
        size_t n = std::min(count, blockFrames - filled_);
        Split(frames, n, filling_->in[0].data() + filled_, filling_->in[1].data() + filled_);
        filled_ += n;
        frames += 2 * n;
        count -= n;
        if (filled_ == blockFrames) Submit(false);
    }
}

bool AudioChain::TakesDacWords() {
    if (Empty()) return false;
    Submit(false);  // what came before is the previous card's
    dacWords_ = true;
    newLine_ = true;
    return true;
}

void AudioChain::Finish(std::ostream& messages) {
    Submit(false);
    Submit(true);
    Stop();
    if (error_) std::rethrow_exception(error_);
    // safety: a failure thrown before (Finish is not called after one).
    if (failed_) throw FrontEndError("the sound files cannot be completed after a failed write");
    for (auto& encoder : encoders_) {
        if (!encoder->Started()) encoder->Start(rateHz_ ? rateHz_ : askedRateHz_);
        encoder->Finish();
        double seconds = static_cast<double>(encoder->FramesWritten()) / encoder->RateHz();
        char text[64];
        std::snprintf(text, sizeof text, " (%.1f s at %u Hz)", seconds, encoder->RateHz());
        messages << "retrace: sound in " << encoder->Shown() << text << "\n";
    }
}

std::shared_ptr<AudioChain::Block> AudioChain::NewBlock() {
    std::shared_ptr<Block> block;
    {
        std::lock_guard lock(mutex_);
        block = std::move(spare_);
    }
    if (!block) block = std::make_shared<Block>();
    for (auto& in : block->in) in.resize(blockFrames);
    block->end = false;
    block->dacWords = block->newLine = false;
    block->done[0] = block->done[1] = false;
    block->made[0] = block->made[1] = 0;
    return block;
}

void AudioChain::Submit(bool end) {
    if (Empty() || failed_ || (filled_ == 0 && !end)) return;
    try {
        Hand(end);
    } catch (...) {
        // The block may be gone with the throw: nothing is filled any more.
        failed_ = true;
        throw;
    }
}

void AudioChain::Hand(bool end) {
    {
        std::lock_guard lock(mutex_);
        if (error_) std::rethrow_exception(error_);
    }
    std::shared_ptr<Block> block = std::move(filling_);
    for (auto& in : block->in) in.resize(filled_);
    block->rateHz = cardRateHz_;
    block->end = end;
    block->dacWords = dacWords_;
    block->newLine = newLine_ && filled_ > 0;
    if (block->newLine) newLine_ = false;
    {
        std::unique_lock lock(mutex_);
        // Native rate: the files take the card's first.
        if (rateHz_ == 0 && filled_ > 0) rateHz_ = block->rateHz;
        changed_.wait(lock, [this] { return blocks_.size() < mostQueued || error_; });
        if (error_) std::rethrow_exception(error_);
        blocks_.push_back(std::move(block));
        changed_.notify_all();
    }
    filled_ = 0;
    filling_ = NewBlock();
}

void AudioChain::Resample(int c, Block& block) {
    Channel& channel = channels_[c];
    std::vector<float>& out = block.out[c];
    // The output stays in place from block to block (its room kept, not
    // cleared); an ended stream's tail goes before the new one's.
    size_t& made = block.made[c];
    auto flush = [&] {
        channel.tail.clear();
        channel.resampler->Flush(channel.tail);
        if (out.size() < made + channel.tail.size()) out.resize(made + channel.tail.size());
        std::copy(channel.tail.begin(), channel.tail.end(), out.begin() + static_cast<long>(made));
        made += channel.tail.size();
    };
    if (block.end) {
        if (channel.resampler) flush();
        return;
    }
    std::vector<int16_t>& in = block.in[c];
    if (in.empty()) return;
    if (block.newLine) channel.line = machine::LineOutput();
    if (block.dacWords) channel.line.ProcessSide(in.data(), in.size(), block.rateHz);
    if (!channel.resampler || channel.resampler->InRate() != block.rateHz) {
        if (channel.resampler) flush();
        channel.resampler = std::make_unique<Resampler>(block.rateHz, rateHz_, 1, true);
    }
    size_t room = in.size() * rateHz_ / block.rateHz + 1024;
    if (out.size() < made + room) out.resize(made + room);
    made += channel.resampler->Process(in.data(), in.size(), out.data() + made, room);
}

void AudioChain::Encode(Block& block) {
    if (gain_ != 1.0f) {
        for (int c = 0; c < 2; ++c) {
            for (size_t i = 0; i < block.made[c]; ++i) block.out[c][i] *= gain_;
        }
    }
    // Each channel's samples: first those carried from earlier blocks (the
    // channels' filters rarely give different counts), then the block's own;
    // as many frames as both have go out, the rest waits.
    const float* samples[2];
    size_t have[2];
    for (int c = 0; c < 2; ++c) {
        if (carried_[c].empty()) {
            samples[c] = block.out[c].data();
            have[c] = block.made[c];
        } else {
            carried_[c].insert(carried_[c].end(), block.out[c].begin(),
                               block.out[c].begin() + static_cast<long>(block.made[c]));
            samples[c] = carried_[c].data();
            have[c] = carried_[c].size();
        }
    }
    size_t frames = std::min(have[0], have[1]);
    stereo_.resize(2 * frames);
    ToStereoSamples(samples[0], samples[1], frames, stereo_.data());
    for (int c = 0; c < 2; ++c) {
        std::vector<float> rest(samples[c] + frames, samples[c] + have[c]);
        carried_[c] = std::move(rest);
    }
    if (frames == 0) return;
    for (auto& encoder : encoders_) {
        if (!encoder->Started()) encoder->Start(rateHz_);
        encoder->Write(stereo_.data(), frames);
    }
    if (tap_) tap_->WriteFrames(stereo_.data(), frames, rateHz_);
}

void AudioChain::ResampleLoop(int c) {
    Channel& channel = channels_[c];
    for (;;) {
        std::shared_ptr<Block> block;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return channel.next < blocks_.size() || stopping_ || error_; });
            if (channel.next >= blocks_.size() || error_) return;
            block = blocks_[channel.next];
        }
        try {
            Resample(c, *block);
        } catch (...) {
            std::lock_guard lock(mutex_);
            if (!error_) error_ = std::current_exception();
            changed_.notify_all();
            return;
        }
        std::lock_guard lock(mutex_);
        block->done[c] = true;
        ++channel.next;
        changed_.notify_all();
    }
}

void AudioChain::EncodeLoop() {
    for (;;) {
        std::shared_ptr<Block> block;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] {
                return (!blocks_.empty() && Ready(*blocks_.front())) || (stopping_ && blocks_.empty()) || error_;
            });
            if (error_ || blocks_.empty()) return;
            block = blocks_.front();
        }
        try {
            Encode(*block);
        } catch (...) {
            std::lock_guard lock(mutex_);
            if (!error_) error_ = std::current_exception();
            changed_.notify_all();
            return;
        }
        std::lock_guard lock(mutex_);
        blocks_.pop_front();
        for (Channel& channel : channels_) {
            if (channel.next > 0) --channel.next;
        }
        spare_ = std::move(block);
        changed_.notify_all();
    }
}

void AudioChain::Stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        changed_.notify_all();
    }
    for (Channel& channel : channels_) {
        if (channel.thread.joinable()) channel.thread.join();
    }
    if (encoder_.joinable()) encoder_.join();
}

}  // namespace app
