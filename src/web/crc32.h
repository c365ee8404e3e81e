// The CRC-32 of zlib and PNG (reflected, polynomial EDB88320h), which the
// frame log gives for each screen. emscripten's zlib is a port it downloads,
// so the browser build has its own.
#pragma once

#include <cstddef>
#include <cstdint>

namespace web {

uint32_t Crc32(const uint8_t* bytes, size_t size);

}  // namespace web
