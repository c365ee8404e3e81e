#include "app/live_code.h"

#include <cstdlib>

#include "app/program_modules.h"

namespace app {

bool DisplayNamed() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value && *value) return true;
    }
    return false;
}

// Defined when the live code is linked in (the tests); null in the program.
extern "C" __attribute__((weak)) const LiveCode* retrace_live_code();

const LiveCode& LoadLiveCode() {
    static const LiveCode& code = ModuleCode(Module::live, retrace_live_code);
    return code;
}

}  // namespace app
