#include "app/output/png_code.h"

#include "app/program_modules.h"

namespace app {

// Defined when the PNG code is linked in (the tests); null in the program.
extern "C" __attribute__((weak)) const PngCode* retrace_png_code();

const PngCode& LoadPngCode() {
    static const PngCode& code = ModuleCode(Module::png, retrace_png_code);
    return code;
}

}  // namespace app
