#include "app/module_input.h"

#include <lzma.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "session/module_file.h"
#include "session/texts.h"

namespace app {

namespace {

namespace fs = std::filesystem;

enum class Packing { none, gzip, xz };

Packing PackingOf(const std::vector<uint8_t>& head) {
    if (head.size() >= 2 && head[0] == 0x1F && head[1] == 0x8B) return Packing::gzip;
    static constexpr uint8_t xzMagic[] = {0xFD, '7', 'z', 'X', 'Z', 0x00};
    if (head.size() >= sizeof xzMagic && std::memcmp(head.data(), xzMagic, sizeof xzMagic) == 0) return Packing::xz;
    return Packing::none;
}

// The first bytes of a file (fewer when it is shorter); nullopt when it
// cannot be opened as a regular file (the module check says why).
std::optional<std::vector<uint8_t>> HeadOf(const fs::path& path, size_t count) {
    std::error_code error;
    if (!fs::is_regular_file(path, error)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<uint8_t> head(count);
    in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(count));
    head.resize(static_cast<size_t>(in.gcount()));
    return head;
}

std::string TooLarge() { return "unpacks to more than " + std::to_string(largestModuleBytes >> 20) + " MiB, not a module"; }

// gzip data in memory, unpacked; nullopt and *error when it is damaged.
std::optional<std::vector<uint8_t>> Gunzip(const std::vector<uint8_t>& packed, std::string* error) {
    z_stream z{};
    if (inflateInit2(&z, 15 + 32) != Z_OK) {
        *error = "zlib would not start";
        return std::nullopt;
    }
    std::vector<uint8_t> out;
    z.next_in = const_cast<Bytef*>(packed.data());
    z.avail_in = static_cast<uInt>(packed.size());
    int status = Z_OK;
    uint8_t chunk[65536];
    while (status != Z_STREAM_END) {
        z.next_out = chunk;
        z.avail_out = sizeof chunk;
        status = inflate(&z, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END) break;
        out.insert(out.end(), chunk, chunk + (sizeof chunk - z.avail_out));
        if (out.size() > largestModuleBytes) {
            inflateEnd(&z);
            *error = TooLarge();
            return std::nullopt;
        }
        if (status == Z_OK && z.avail_in == 0 && z.avail_out != 0) break;  // cut short
    }
    inflateEnd(&z);
    if (status != Z_STREAM_END) {
        *error = "gzip-compressed data that does not unpack (" + std::string(z.msg ? z.msg : "cut short") + ")";
        return std::nullopt;
    }
    return out;
}

std::optional<std::vector<uint8_t>> Unxz(const std::vector<uint8_t>& packed, std::string* error) {
    lzma_stream z = LZMA_STREAM_INIT;
    if (lzma_stream_decoder(&z, UINT64_MAX, 0) != LZMA_OK) {
        *error = "liblzma would not start";
        return std::nullopt;
    }
    std::vector<uint8_t> out;
    z.next_in = packed.data();
    z.avail_in = packed.size();
    lzma_ret status = LZMA_OK;
    uint8_t chunk[65536];
    while (status == LZMA_OK) {
        z.next_out = chunk;
        z.avail_out = sizeof chunk;
        status = lzma_code(&z, z.avail_in == 0 ? LZMA_FINISH : LZMA_RUN);
        out.insert(out.end(), chunk, chunk + (sizeof chunk - z.avail_out));
        if (out.size() > largestModuleBytes) {
            lzma_end(&z);
            *error = TooLarge();
            return std::nullopt;
        }
    }
    lzma_end(&z);
    if (status != LZMA_STREAM_END) {
        *error = "xz-compressed data that does not unpack";
        return std::nullopt;
    }
    return out;
}

// All of standard input, up to the limit.
std::optional<std::vector<uint8_t>> ReadStandardInput(std::string* error) {
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    for (;;) {
        ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *error = std::string("cannot read standard input: ") + std::strerror(errno);
            return std::nullopt;
        }
        if (n == 0) return bytes;
        bytes.insert(bytes.end(), chunk, chunk + n);
        if (bytes.size() > largestModuleBytes) {
            *error = "standard input holds more than " + std::to_string(largestModuleBytes >> 20) + " MiB, not a module";
            return std::nullopt;
        }
    }
}

std::optional<std::vector<uint8_t>> ReadAll(const fs::path& path, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) {
        *error = "cannot read " + session::PrintableName(path.string()) + ": " + std::strerror(errno);
        return std::nullopt;
    }
    return bytes;
}

// The bytes unpacked when packed (nullopt and *error when they do not unpack).
std::optional<std::vector<uint8_t>> Unpacked(std::vector<uint8_t> bytes, std::string* error) {
    switch (PackingOf(bytes)) {
    case Packing::gzip: return Gunzip(bytes, error);
    case Packing::xz: return Unxz(bytes, error);
    case Packing::none: break;
    }
    return bytes;
}

// The name a packed module plays under: without .gz or .xz ("song.mod.gz"
// plays as "song.mod"; "song.mdz"-style names keep theirs).
std::string UnpackedName(const fs::path& path) {
    std::string ext = path.extension().string();
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if ((ext == ".gz" || ext == ".xz") && path.stem().has_extension()) return path.stem().string();
    return path.filename().string();
}

bool IsPlaylist(const fs::path& path) {
    std::string ext = path.extension().string();
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".m3u" || ext == ".m3u8";
}

}  // namespace

std::vector<fs::path> ExpandPlaylists(const std::vector<fs::path>& files, std::vector<std::string>* errors) {
    std::vector<fs::path> out;
    for (const fs::path& file : files) {
        if (!IsPlaylist(file)) {
            out.push_back(file);
            continue;
        }
        std::ifstream in(file);
        if (!in) {
            errors->push_back("cannot read the playlist " + session::PrintableName(file.string()) + ": " +
                              std::strerror(errno));
            continue;
        }
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);  // a UTF-8 byte order mark
            if (line.empty() || line[0] == '#') continue;
            fs::path entry(line);
            out.push_back(entry.is_absolute() ? entry : file.parent_path() / entry);
        }
    }
    return out;
}

std::optional<session::PlayItem> OpenModule(const fs::path& path, std::string* error) {
    std::error_code ignored;
    if (path == "-") {
        if (::isatty(STDIN_FILENO)) {
            *error = "standard input is a terminal: - reads a module piped into it";
            return std::nullopt;
        }
        std::optional<std::vector<uint8_t>> bytes = ReadStandardInput(error);
        if (bytes) bytes = Unpacked(std::move(*bytes), error);
        if (!bytes) {
            if (error->rfind("cannot read", 0) != 0) *error = "standard input: " + *error;
            return std::nullopt;
        }
        return session::PrepareBytes("standard input", "stdin.mod", fs::current_path(ignored), std::move(*bytes),
                                     error);
    }
    std::optional<std::vector<uint8_t>> head = HeadOf(path, 8);
    if (!head || PackingOf(*head) == Packing::none) return session::PrepareItem(path, error);
    std::optional<std::vector<uint8_t>> bytes = ReadAll(path, error);
    if (bytes) bytes = Unpacked(std::move(*bytes), error);
    if (!bytes) {
        *error = session::PrintableName(path.string()) + ": " + *error;
        return std::nullopt;
    }
    fs::path folder = fs::absolute(path, ignored).parent_path();
    return session::PrepareBytes(path.string(), UnpackedName(path), folder, std::move(*bytes), error);
}

}  // namespace app
