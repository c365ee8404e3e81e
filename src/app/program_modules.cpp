#include "app/program_modules.h"

#include <dlfcn.h>

#include <mutex>
#include <string>

#include "app/front_end_error.h"
#include "session/texts.h"

namespace app {

namespace {

const void* Load(Module module) {
    const ModuleName& name = NameOf(module);
    const std::string failed = std::string("cannot load ") + name.code + ": ";
    const ProgramFiles& files = OwnProgramFiles();
    const std::filesystem::path& path = files.ModulePath(module);
    if (path.empty()) throw FrontEndError(failed + "no module at " + session::PrintableName(files.LookedFor(module)));
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) throw FrontEndError(failed + session::PrintableName(dlerror()));
    auto entry = reinterpret_cast<const void* (*)()>(dlsym(handle, name.entry));
    if (!entry) {
        throw FrontEndError(failed + session::PrintableName(path.string()) + " has no " + name.entry);
    }
    return entry();
}

}  // namespace

const void* LoadModuleCode(Module module) {
    static std::mutex mutex;
    static const void* loaded[moduleCount] = {};
    std::lock_guard<std::mutex> lock(mutex);
    const void*& code = loaded[static_cast<size_t>(module)];
    if (!code) code = Load(module);
    return code;
}

}  // namespace app
