#include "app/output/audio_chain.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <system_error>

#include "app/front_end_error.h"

namespace app {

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
                                    : "no sound format for " + output->string() + " (its extension is not one of " +
                                          AudioFormatNames() + "; see --format)");
        }
        chosen.push_back({*output, *named});
    }
    // The native rate is known only once the card plays.
    for (const AudioFile& file : chosen) {
        if (nativeRate) continue;
        if (std::optional<std::string> why = CannotEncode(file.format, rateHz)) {
            throw FrontEndError("cannot write " + file.path.string() + ": " + *why);
        }
    }
    return chosen;
}

AudioChain::AudioChain(const AudioOutputs& outputs)
    : rateHz_(outputs.nativeRate ? 0 : outputs.rateHz), askedRateHz_(outputs.rateHz) {
    for (const AudioFile& file : outputs.Files()) encoders_.push_back(std::make_unique<AudioEncoder>(file.path, file.format));
    if (encoders_.empty()) return;
    try {
        for (int c = 0; c < 2; ++c) channels_[c].thread = std::thread([this, c] { Work(c); });
    } catch (const std::system_error& error) {
        Stop();  // the one that started
        throw ResourceError(std::string("cannot start the sound files' threads: ") + error.what());
    }
}

void AudioChain::WriteFrames(const int16_t* frames, size_t count, uint32_t rateHz) {
    if (encoders_.empty()) return;
    if (rateHz != cardRateHz_) Submit(false);
    cardRateHz_ = rateHz;
    pending_.insert(pending_.end(), frames, frames + 2 * count);
    if (pending_.size() >= 2 * blockFrames) Submit(false);
}

void AudioChain::Finish(std::ostream& messages) {
    Submit(false);
    Submit(true);
    Stop();
    if (error_) std::rethrow_exception(error_);
    for (auto& encoder : encoders_) {
        if (!encoder->Started()) encoder->Start(rateHz_ ? rateHz_ : askedRateHz_);
        encoder->Finish();
        double seconds = static_cast<double>(encoder->FramesWritten()) / encoder->RateHz();
        char text[64];
        std::snprintf(text, sizeof text, " (%.1f s at %u Hz)", seconds, encoder->RateHz());
        messages << "retrace: sound in " << encoder->Shown() << text << "\n";
    }
}

void AudioChain::Submit(bool end) {
    if (encoders_.empty() || (pending_.empty() && !end)) return;
    auto block = std::make_shared<Block>();
    block->frames = std::move(pending_);
    block->rateHz = cardRateHz_;
    block->end = end;
    pending_.clear();
    std::unique_lock lock(mutex_);
    if (error_) std::rethrow_exception(error_);
    // Native rate: the files take the card's first.
    if (rateHz_ == 0 && !block->frames.empty()) rateHz_ = block->rateHz;
    changed_.wait(lock, [this] { return channels_[encoding].queue.size() < mostQueued || error_; });
    for (Channel& channel : channels_) channel.queue.push_back(block);
    changed_.notify_all();
}

void AudioChain::Resample(int c, Block& block) {
    Channel& channel = channels_[c];
    std::vector<int16_t>& out = block.out[c];
    if (block.end) {
        if (channel.resampler) channel.resampler->Flush(out);
        return;
    }
    if (block.frames.empty()) return;
    if (!channel.resampler || channel.resampler->InRate() != block.rateHz) {
        if (channel.resampler) channel.resampler->Flush(out);
        channel.resampler = std::make_unique<Resampler>(block.rateHz, rateHz_, 1);
    }
    size_t frames = block.frames.size() / 2;
    channel.mono.resize(frames);
    for (size_t i = 0; i < frames; ++i) channel.mono[i] = block.frames[2 * i + c];
    channel.resampler->Process(channel.mono.data(), frames, out);
}

void AudioChain::Encode(Block& block) {
    for (int c = 0; c < 2; ++c) carried_[c].insert(carried_[c].end(), block.out[c].begin(), block.out[c].end());
    size_t frames = std::min(carried_[0].size(), carried_[1].size());
    if (frames == 0) return;
    stereo_.resize(2 * frames);
    for (size_t i = 0; i < frames; ++i) {
        stereo_[2 * i] = carried_[0][i];
        stereo_[2 * i + 1] = carried_[1][i];
    }
    for (int c = 0; c < 2; ++c) carried_[c].erase(carried_[c].begin(), carried_[c].begin() + frames);
    for (auto& encoder : encoders_) {
        if (!encoder->Started()) encoder->Start(rateHz_);
        encoder->Write(stereo_.data(), frames);
    }
}

void AudioChain::Work(int c) {
    for (;;) {
        std::shared_ptr<Block> block;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return !channels_[c].queue.empty() || stopping_ || error_; });
            if (channels_[c].queue.empty() || error_) return;
            block = channels_[c].queue.front();
        }
        try {
            Resample(c, *block);
            std::unique_lock lock(mutex_);
            block->done[c] = true;
            changed_.notify_all();
            if (c == encoding) {
                changed_.wait(lock, [&] { return block->done[1 - encoding] || error_; });
                if (error_) return;
                lock.unlock();
                Encode(*block);
                lock.lock();
            }
            channels_[c].queue.pop_front();
            changed_.notify_all();
        } catch (...) {
            std::lock_guard lock(mutex_);
            if (!error_) error_ = std::current_exception();
            changed_.notify_all();
            return;
        }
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
}

}  // namespace app
