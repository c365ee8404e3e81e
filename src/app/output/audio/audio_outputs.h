// The sound files a run is asked for: a plain record of the options.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "app/output/audio/audio_format.h"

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
    // EBU R128 integrated loudness to bring the whole render to (see
    // loudness.h); none: the card's own level.
    std::optional<double> loudnessLufs;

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

}  // namespace app
