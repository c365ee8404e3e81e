// Loading the program's modules (see Module in program_files.h). Each holds
// one entry point that returns its table of makers and functions; the rest of
// its symbols come from the program that loads it.
#pragma once

#include "app/program_files.h"

namespace app {

// What the module's entry point returns, the module loaded (once) from where
// the program's files are; FrontEndError in one line ("cannot load the live
// code: ...") when it is not there or cannot be loaded.
const void* LoadModuleCode(Module module);

// The table `Code` of a module, which the tests link in: then `linked` (a
// weak entry point) is defined and no module is loaded.
template <typename Code>
const Code& ModuleCode(Module module, const Code* (*linked)()) {
    return linked ? *linked() : *static_cast<const Code*>(LoadModuleCode(module));
}

}  // namespace app
