// What the player page says of a file before it plays it (session's
// CheckForPlay), as the JSON object web_check_module hands the page:
// {"refusal": "", "warning": "", "warnings": [], "lengthNote": "",
//  "description": "song.mod (M.K., 4 channels, \"title\")", "seconds": 42.316000000000003, "ended": true,
//  "title": "", "tag": "M.K.", "channels": 4, "songLength": 12}
// refusal and each warning are the lines `retrace play NAME` prints, without
// its "retrace: " and "retrace: warning: "; warning is the warnings joined by
// line ends; description is the module as play's status names it; seconds
// the song's length as retrace play plays it (null when it does not load).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace web {

// The file's bytes are put in folder under name, where the check plays it.
std::string CheckJson(const std::filesystem::path& folder, const std::string& name, const uint8_t* bytes,
                      size_t size);

// text as a JSON string, quotes included.
std::string JsonString(const std::string& text);

}  // namespace web
