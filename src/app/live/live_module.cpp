// The entry point of the live module (retrace_live.so).
#include "app/live/live_run.h"
#include "app/live/play_live.h"
#include "app/live_code.h"

namespace {

constexpr app::LiveCode code = {app::DisplayAvailable, app::RunLive, app::RunPlayLive};

}  // namespace

extern "C" const app::LiveCode* retrace_live_code() { return &code; }
