// A failure of the front end itself (bad option, unwritable output): one line
// for the user, exit code session::exitFrontEndError. The host short of what a run
// needs (a thread, memory): one line, exit code session::exitIncomplete.
#pragma once

#include <stdexcept>

namespace app {

struct FrontEndError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct ResourceError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace app
