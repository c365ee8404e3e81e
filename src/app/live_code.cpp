#include "app/live_code.h"

#include "app/program_modules.h"

namespace app {

// Defined when the live code is linked in (the tests); null in the program.
extern "C" __attribute__((weak)) const LiveCode* retrace_live_code();

const LiveCode& LoadLiveCode() {
    static const LiveCode& code = ModuleCode(Module::live, retrace_live_code);
    return code;
}

}  // namespace app
