// A failure of the front end itself (bad option, unwritable output): one line
// for the user, exit code exitFrontEndError.
#pragma once

#include <stdexcept>

namespace app {

struct FrontEndError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace app
