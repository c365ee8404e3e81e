// The sound files of a run as the command line sets them: one option group
// shared by every command.
#pragma once

#include <string>
#include <vector>

#include "app/output/audio/audio_outputs.h"
#include "app/output/output_plan.h"

namespace CLI {
class App;
}  // namespace CLI

namespace app {

// --wav, --flac, --rate, --native-rate, -o/--output and --format, in the
// help's group. role says what a sound file does to the run, e.g.
// " (headless)" or " instead of playing it".
void AddAudioOutputOptions(CLI::App& command, AudioOutputs& outputs, const std::string& role,
                           const std::string& group = "Options");

// The sound files by the options that name them, for the checks before a run.
std::vector<PlannedOutput> PlannedAudioOutputs(const AudioOutputs& outputs);

}  // namespace app
