// What the fuzz targets run for one input, also run on kept inputs by the
// tests: each on a fresh emulated PC, from the core's load-time state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace fuzz {

// The exit code of a run that was still going when its time was up.
constexpr int stillRunning = -1;

// The input as a module file: loaded by the player after a card reset, then
// played for modulePlayRetraces retraces (about 43 ms) with the card
// rendering, and stopped. Returns the program's exit code. The sample lengths of
// the header are first cut so that together they ask for no more than 2 KiB
// (nor more than the input has): the loader sends every byte of a sample to
// the card through its ports, five accesses a byte, and fills a sample past
// the file's end with zeros, so a header alone could ask for 2 MB of them.
constexpr int modulePlayRetraces = 3;
int PlayModule(std::span<const uint8_t> input);

// A set of frame files packed into one input:
//   byte 0    which of the eight frame files exist (bit k: the k-th file of
//             the script, START.DAT first)
//   byte 1    the machine: bits 0-1 the program heap (see frameHeaps), bit 2
//             no card
//   then, for each file that exists, in the script's order, its length (two
//   bytes, little-endian) and its bytes; a file the input ends in is cut
//   short there, a file beyond its end is empty.
// Each file then goes through the frame loader with the script's frame count
// and its last frame is shown; then the demo itself runs on them for
// frameDemoNs of virtual time (start-up, START.DAT, the first flashes).
// Returns the demo's exit code, or stillRunning.
constexpr uint32_t frameHeaps[4] = {139'040, 128'000, 127'999, 64'000};
constexpr int64_t frameDemoNs = 400'000'000;
int ShowFrames(std::span<const uint8_t> input);

struct FrameFile {
    std::string name;
    std::vector<uint8_t> bytes;
};
// The input ShowFrames reads these files from (the machine byte as given).
std::vector<uint8_t> PackFrames(const std::vector<FrameFile>& files, uint8_t machine);

}  // namespace fuzz
