#include "app/output/video_code.h"

#include "app/program_modules.h"

namespace app {

// Defined when the video code is linked in (the tests); null in the program.
extern "C" __attribute__((weak)) const VideoCode* retrace_video_code();

const VideoCode& LoadVideoCode() {
    static const VideoCode& code = ModuleCode(Module::video, retrace_video_code);
    return code;
}

}  // namespace app
