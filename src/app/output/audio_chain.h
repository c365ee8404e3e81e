// The sound files of a run: the card's sound through one resampling stage to
// the files' rate, then to the encoders (any of audioFormats, standard output
// too). A run of several modules goes into them one after another.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <thread>
#include <vector>

#include "app/output/audio_encoder.h"
#include "app/output/resampler.h"
#include "machine/audio_sink.h"

namespace app {

// One sound file: where, and in which format ("-": standard output).
struct AudioFile {
    std::filesystem::path path;
    AudioFormat format = AudioFormat::wav;
};

// The sound files a run writes.
struct AudioOutputs {
    // By the formats' own options (--wav): as audioFormats.
    std::optional<std::filesystem::path> files[audioFormatCount];
    // Any format: by the extension, or by format (which standard output needs).
    std::optional<std::filesystem::path> output;
    std::optional<AudioFormat> format;
    uint32_t rateHz = 48000;  // of the files
    // The files at the card's own rate instead: the first rate it hands over
    // (should it change later, the rest is resampled to that one).
    bool nativeRate = false;

    std::optional<std::filesystem::path>& File(AudioFormat format) { return files[static_cast<size_t>(format)]; }
    bool AnyByFormatOption() const {
        for (const auto& file : files) {
            if (file) return true;
        }
        return false;
    }
    bool Any() const { return AnyByFormatOption() || output; }
    // Every file with its format; FrontEndError for an output whose format
    // is not known, or that this libsndfile cannot write at the rate.
    std::vector<AudioFile> Files() const;
};

// The card hands over a few frames at a time; they go on in blocks to two
// threads of their own, which resample the left and the right channel (each
// as the stereo filter would) while the machine runs; the first also encodes.
class AudioChain : public machine::AudioSink {
public:
    // Creates the files that are given (none: the sink drops what it gets);
    // FrontEndError when one cannot be created.
    explicit AudioChain(const AudioOutputs& outputs);
    // Without Finish the files are given up (their temporary names removed).
    ~AudioChain() override { Stop(); }
    AudioChain(const AudioChain&) = delete;
    AudioChain& operator=(const AudioChain&) = delete;

    void WriteFrames(const int16_t* frames, size_t count, uint32_t rateHz) override;
    // Writes what is left and completes the files, saying on messages where
    // the sound went; FrontEndError when writing failed.
    void Finish(std::ostream& messages);

private:
    // One block for both channels: each resamples its own into out[c].
    struct Block {
        std::vector<int16_t> frames;  // stereo, at the card's rate
        uint32_t rateHz = 0;
        bool end = false;             // the filters' tails
        std::vector<int16_t> out[2];
        bool done[2] = {false, false};
    };
    struct Channel {
        std::thread thread;
        std::deque<std::shared_ptr<Block>> queue;
        std::unique_ptr<Resampler> resampler;
        std::vector<int16_t> mono;
    };
    static constexpr size_t blockFrames = 8192;
    static constexpr size_t mostQueued = 16;
    static constexpr int encoding = 0;  // the channel whose thread also encodes

    // Hands the pending frames (and at the end the filters' tails) on.
    void Submit(bool end);

    // Channel c's filter over a block (the card's rate may have changed: the
    // old stream ends first).
    void Resample(int c, Block& block);

    // Both channels of a block, interleaved, to the encoders; a channel's
    // extra samples wait for the other's.
    void Encode(Block& block);

    // Thread c: resamples its channel of each block; the encoding thread
    // then encodes the block.
    void Work(int c);

    // Lets the threads finish what is queued, then ends them.
    void Stop();

    uint32_t rateHz_;  // of the files; at the native rate 0 until the first block
    uint32_t askedRateHz_;  // for a native-rate file that never hears the card
    std::vector<std::unique_ptr<AudioEncoder>> encoders_;
    std::vector<int16_t> pending_;
    uint32_t cardRateHz_ = 0;

    Channel channels_[2];
    std::vector<int16_t> carried_[2];  // the encoding thread's only
    std::vector<int16_t> stereo_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool stopping_ = false;
    std::exception_ptr error_;
};

}  // namespace app
