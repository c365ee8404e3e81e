// Text every front end shows the same way: the clock of music time, and any
// name from outside (file names, paths, titles, sample names) made safe to
// print on a terminal or into a log.
#pragma once

#include <string>
#include <string_view>

namespace session {

// m:ss.s, from 0 on.
std::string ClockText(double seconds);

// The name with everything a terminal would act on shown visibly: C0
// controls and DEL as \e \n \r \t \a \b \f \v or \xNN, each byte that is not
// part of valid UTF-8 as \xNN, C1 controls and the bidirectional overrides
// as \uNNNN. Every other character is kept as it is.
std::string PrintableName(std::string_view name);

// For a JSON string (which escapes the controls itself): each byte that is
// not part of valid UTF-8 as \xNN, the rest as it is.
std::string Utf8Name(std::string_view name);

}  // namespace session
