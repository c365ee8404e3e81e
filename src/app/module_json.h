// `retrace play --info --json`: the module report as one JSON document.
#pragma once

#include <optional>
#include <string>

#include "session/module_report.h"

namespace app {

// file: as given; bytes that are not valid UTF-8 in it are shown as \xNN,
// and the document is ASCII (other characters escaped as JSON does).
std::string InfoJson(const std::string& file, const session::ModuleReport& report,
                     const std::optional<session::PlayedLength>& played, const session::InfoExtras& extras = {});

}  // namespace app
