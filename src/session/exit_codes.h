// The exit codes of every front end besides the program's own (0, 203, 255).
#pragma once

namespace session {

// The host had no thread or memory for the run; also `retrace play` when a
// file was left out (refused, not loaded, its start position never came).
constexpr int exitIncomplete = 1;
constexpr int exitFrontEndError = 2;  // a bad option or output
constexpr int exitStopped = 130;      // the run was ended before the program (Ctrl-C, Esc, the page)

// The words said once when a stop ends a run.
constexpr const char* stoppedLine = "retrace: stopped";

}  // namespace session
