#include "app/output/video_code.h"

#include <dlfcn.h>

#include <string>
#include <system_error>

#include "app/front_end_error.h"

namespace app {

// Defined when the video code is linked in (the tests); null in the program.
extern "C" __attribute__((weak)) const VideoCode* retrace_video_code();

namespace {

const VideoCode* LoadModule() {
    if (retrace_video_code) return retrace_video_code();
    std::error_code error;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) throw FrontEndError("cannot load the video code: cannot find the program's folder: " + error.message());
    std::filesystem::path path = self.parent_path() / RETRACE_VIDEO_MODULE;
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
