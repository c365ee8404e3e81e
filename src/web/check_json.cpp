/*
 * Checks a module given as bytes and reports the result as one JSON object. CheckJson puts the
 * bytes in a temporary file, has the session check it, removes the file and builds the object,
 * with text passed through JsonString.
 */
#include "web/check_json.h"

#include <cstdio>
#include <fstream>
#include <system_error>

#include "session/module_check.h"
#include "session/module_header.h"

namespace web {

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        // Without the cast, bytes from 0x80 up could be negative and be escaped as controls. They
        // are copied as they are, so text must already be valid UTF-8 for the JSON to be valid.
        auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

namespace {

// Seconds as JSON, exactly (the page may cut its sound there).
std::string Number(double seconds) {
    char text[32];
    // Seventeen significant digits bring back the same double when parsed, which is why 42.316
    // prints as 42.316000000000003.
    std::snprintf(text, sizeof text, "%.17g", seconds);
    return text;
}

}  // namespace

std::string CheckJson(const std::filesystem::path& folder, const std::string& name, const uint8_t* bytes,
                      size_t size) {
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    // A name the player refuses is refused by its name alone; no file is made.
    bool made = !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
                !session::NameRefusal(name, name);
    std::filesystem::path path = folder / (made ? name : std::string("."));
    if (made) {
        // The inner block closes the stream, so the bytes are written out before the check opens
        // the file.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(size));
    }
    session::ModuleCheck check = session::CheckForPlay(path, name, session::MachineOptions{});
    if (made) std::filesystem::remove(path, ignored);

    std::string warning, warnings = "[";
    for (size_t i = 0; i < check.warnings.size(); ++i) {
        warning += (i ? "\n" : "") + check.warnings[i];
        warnings += (i ? ", " : "") + JsonString(check.warnings[i]);
    }
    warnings += "]";
    return "{\"refusal\": " + JsonString(check.refusal) + ", \"warning\": " + JsonString(warning) +
           ", \"warnings\": " + warnings + ", \"lengthNote\": " + JsonString(check.lengthNote) +
           ", \"description\": " + JsonString(check.description) +
           ", \"seconds\": " + (check.seconds ? Number(*check.seconds) : std::string("null")) +
           ", \"ended\": " + (check.ended ? "true" : "false") +
           ", \"title\": " + JsonString(check.info.title) + ", \"tag\": " + JsonString(check.info.tag) +
           ", \"channels\": " + std::to_string(check.info.channels) +
           ", \"songLength\": " + std::to_string(check.info.songLength) + "}";
}

}  // namespace web
