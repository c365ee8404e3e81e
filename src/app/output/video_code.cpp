#include "app/output/video_code.h"

#include <dlfcn.h>

#include <string>

#include "app/front_end_error.h"
#include "app/program_files.h"
#include "session/texts.h"

namespace app {

// Defined when the video code is linked in (the tests); null in the program.
extern "C" __attribute__((weak)) const VideoCode* retrace_video_code();

namespace {

const VideoCode* LoadModule() {
    if (retrace_video_code) return retrace_video_code();
    const ProgramFiles& files = OwnProgramFiles();
    const std::filesystem::path& path = files.videoModule;
    if (path.empty()) throw FrontEndError("cannot load the video code: no module at " + session::PrintableName(files.lookedForVideoModule));
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) throw FrontEndError(std::string("cannot load the video code: ") + dlerror());
    auto entry = reinterpret_cast<const VideoCode* (*)()>(dlsym(module, "retrace_video_code"));
    if (!entry) throw FrontEndError("cannot load the video code: " + path.string() + " has no retrace_video_code");
    return entry();
}

}  // namespace

const VideoCode& LoadVideoCode() {
    static const VideoCode* code = LoadModule();
    return *code;
}

}  // namespace app
