// The sound files of a run: the card's sound through one resampling stage to
// the files' rate, then to the encoders (any of audioFormats, standard output
// too). A run of several modules goes into them one after another.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <ostream>
#include <thread>
#include <vector>

#include "app/output/audio/audio_encoder.h"
#include "app/output/audio/audio_outputs.h"
#include "app/sound/resampler.h"
#include "machine/audio_sink.h"
#include "machine/line_out.h"

namespace app {

// The card hands over a few frames at a time; they are gathered, split into
// left and right, in large blocks. Two threads of their own resample the
// left and the right channel of each block (each as the stereo filter would)
// while the machine runs, and a third encodes the blocks in turn.
class AudioChain : public machine::AudioSink {
public:
    // Creates the files that are given (none and no tap: the sink drops
    // what it gets); FrontEndError when one cannot be created. The tap, when
    // given, is handed the files' frames too, on the encoding thread (a
    // video's sound).
    explicit AudioChain(const AudioOutputs& outputs, machine::AudioSink* tap = nullptr, double gainDb = 0);
    // Without Finish the files are given up (their temporary names removed).
    ~AudioChain() override { Stop(); }
    AudioChain(const AudioChain&) = delete;
    AudioChain& operator=(const AudioChain&) = delete;

    void WriteFrames(const int16_t* frames, size_t count, uint32_t rateHz) override;
    // Every file's tags; before the first frames.
    void SetTags(const AudioTags& tags);
    // The line output's high-pass runs in the channels' threads (when there
    // are files to write).
    bool TakesDacWords() override;
    // Writes what is left and completes the files, saying on messages where
    // the sound went; FrontEndError when writing failed.
    void Finish(std::ostream& messages);

private:
    // A block of the card's sound on its way to the files.
    struct Block {
        std::vector<int16_t> in[2];  // left and right at the card's rate
        uint32_t rateHz = 0;
        bool end = false;            // the filters' tails
        bool dacWords = false;       // the card's DAC words: the line output is still to come
        bool newLine = false;        // a new card's: its line output starts uncharged
        std::vector<float> out[2];   // each channel resampled: made[c] of them
        size_t made[2] = {0, 0};
        bool done[2] = {false, false};
    };
    struct Channel {
        std::thread thread;
        std::unique_ptr<Resampler> resampler;
        machine::LineOutput line;  // the channel's side of the card's line output
        size_t next = 0;        // blocks_ index of the next block to resample
        std::vector<float> tail;  // an ended stream's last samples
    };
    // 64 Ki frames: about 2 s at the card's rate, few hand-overs.
    static constexpr size_t blockFrames = 65536;
    static constexpr size_t mostQueued = 4;

    // A block to fill (a spent one when there is).
    std::shared_ptr<Block> NewBlock();
    // Hands the block being filled (and at the end the filters' tails) on;
    // rethrows a failure of the threads, after which the chain takes nothing.
    void Submit(bool end);
    void Hand(bool end);

    // Channel c's filter over a block (the card's rate may have changed: the
    // old stream ends first).
    void Resample(int c, Block& block);

    // Both channels of a block, rounded and interleaved, to the encoders; a
    // channel's extra samples wait for the other's.
    void Encode(Block& block);

    // Thread of channel c: resamples its channel of each block.
    void ResampleLoop(int c);
    // The encoding thread: each block once both channels are resampled.
    void EncodeLoop();
    static bool Ready(const Block& block) { return block.done[0] && block.done[1]; }

    // Lets the threads finish what is queued, then ends them.
    void Stop();
    bool Empty() const { return encoders_.empty() && !tap_; }

    uint32_t rateHz_;  // of the files; at the native rate 0 until the first block
    uint32_t askedRateHz_;  // for a native-rate file that never hears the card
    float gain_;            // on the resampled sound, before it is rounded
    std::vector<std::unique_ptr<AudioEncoder>> encoders_;
    machine::AudioSink* tap_;
    std::shared_ptr<Block> filling_;
    size_t filled_ = 0;  // frames in filling_
    uint32_t cardRateHz_ = 0;
    bool dacWords_ = false;  // a card hands over its DAC's words
    bool newLine_ = false;   // the next block is a new card's first
    bool failed_ = false;    // a failure came back: nothing more is taken

    Channel channels_[2];
    std::thread encoder_;
    std::vector<float> carried_[2];  // the encoding thread's only
    std::vector<int16_t> stereo_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::shared_ptr<Block>> blocks_;  // submitted, not yet encoded
    std::shared_ptr<Block> spare_;               // an encoded block, to fill again
    bool stopping_ = false;
    std::exception_ptr error_;
};

}  // namespace app
