#include "machine/dos.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace machine {

namespace {
// The heap hands out blocks in 8-byte granules, as a real-mode heap does.
uint32_t HeapGranules(uint32_t bytes) { return (bytes + 7) & ~7u; }

bool SameNameIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}
}  // namespace

Dos::Dos(DosConfig config)
    : config_(std::move(config)), pool_(config_.conventionalBytes / paragraphBytes * paragraphBytes) {}

Dos::~Dos() {
    for (auto* file : files_) {
        if (file) std::fclose(file);
    }
    for (auto& [block, size] : heapBlocks_) std::free(block);
}

void* Dos::HeapAllocate(uint32_t bytes) {
    uint32_t size = HeapGranules(bytes);
    if (bytes == 0 || size > config_.heapBytes - heapUsed_) return nullptr;
    void* block = std::calloc(1, size);
    if (!block) return nullptr;
    heapUsed_ += size;
    heapBlocks_[block] = size;
    return block;
}

void Dos::HeapRelease(void* block) {
    auto it = heapBlocks_.find(block);
    if (it == heapBlocks_.end()) return;
    heapUsed_ -= it->second;
    std::free(it->first);
    heapBlocks_.erase(it);
}

bool Dos::AllocateParagraphs(uint16_t paragraphs, uint16_t* segment) {
    uint32_t total = static_cast<uint32_t>(pool_.size() / paragraphBytes);
    uint32_t candidate = 0;
    for (auto [start, size] : blocks_) {
        uint32_t offset = start - poolSegment;
        if (offset - candidate >= paragraphs) break;
        candidate = offset + size;
    }
    if (candidate + paragraphs > total || paragraphs == 0) return false;
    *segment = static_cast<uint16_t>(poolSegment + candidate);
    blocks_[*segment] = paragraphs;
    return true;
}

bool Dos::ReleaseParagraphs(uint16_t segment) {
    return blocks_.erase(segment) == 1;
}

uint8_t* Dos::SegmentBytes(uint16_t segment) {
    if (segment < poolSegment) return nullptr;
    size_t offset = static_cast<size_t>(segment - poolSegment) * paragraphBytes;
    if (offset >= pool_.size()) return nullptr;
    return pool_.data() + offset;
}

uint32_t Dos::ParagraphsFree() const {
    uint32_t used = 0;
    for (auto [start, size] : blocks_) used += size;
    return static_cast<uint32_t>(pool_.size() / paragraphBytes) - used;
}

std::filesystem::path FindDosFile(const std::filesystem::path& folder, const std::string& name) {
    std::string path = name;
    std::replace(path.begin(), path.end(), '\\', '/');
    std::filesystem::path wanted(path);
    std::filesystem::path in = folder;
    if (wanted.has_parent_path()) in = wanted.is_absolute() ? wanted.parent_path() : in / wanted.parent_path();
    std::filesystem::path exact = in / wanted.filename();
    std::error_code error;
    if (std::filesystem::is_regular_file(exact, error)) return exact;
    std::string leaf = wanted.filename().string();
    for (const auto& entry : std::filesystem::directory_iterator(in, error)) {
        if (SameNameIgnoringCase(entry.path().filename().string(), leaf) && entry.is_regular_file(error)) {
            return entry.path();
        }
    }
    return {};
}

namespace {

// Opens a regular file for reading; nullptr for anything else. A FIFO or a
// device is never read: opening does not wait for a FIFO's writer, and what
// was opened is checked, not the name looked at before.
std::FILE* OpenRegular(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) ||
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return nullptr;
    }
    std::FILE* file = ::fdopen(fd, "rb");
    if (!file) ::close(fd);
    return file;
}

}  // namespace

bool Dos::OpenFile(const char* name, uint16_t* handle) {
    if (!name || !*name) return false;
    std::filesystem::path path;
    std::FILE* file = nullptr;
    for (const MemoryFile& memory : config_.memoryFiles) {
        if (!memory.bytes || !SameNameIgnoringCase(memory.name, name)) continue;
        // Read only: fmemopen does not write through "rb".
        file = ::fmemopen(const_cast<uint8_t*>(memory.bytes->data()), memory.bytes->size(), "rb");
        if (!file) return false;
        path = memory.name;
        break;
    }
    if (!file) {
        path = FindDosFile(config_.currentDirectory, name);
        if (path.empty()) return false;
        file = OpenRegular(path);
        if (!file) return false;
    }
    auto slot = std::find(files_.begin(), files_.end(), nullptr);
    if (slot == files_.end()) slot = files_.insert(files_.end(), nullptr);
    *slot = file;
    *handle = static_cast<uint16_t>(firstHandle + (slot - files_.begin()));
    for (const FilePatch& patch : config_.patches) {
        if (SameNameIgnoringCase(patch.name, path.filename().string())) patched_[*handle] = &patch;
    }
    return true;
}

namespace {
// The patch's bytes over those of a read of count bytes from offset at.
void Overlay(const FilePatch& patch, uint64_t at, void* destination, size_t count) {
    auto* bytes = static_cast<uint8_t*>(destination);
    for (size_t i = 0; i < patch.bytes.size(); ++i) {
        uint64_t offset = patch.offset + uint64_t{i};
        if (offset >= at && offset < at + count) bytes[offset - at] = patch.bytes[i];
    }
}

std::FILE* Lookup(std::vector<std::FILE*>& files, uint16_t handle, uint16_t first) {
    if (handle < first || static_cast<size_t>(handle - first) >= files.size()) return nullptr;
    return files[handle - first];
}
}  // namespace

bool Dos::ReadFile(uint16_t handle, void* destination, uint16_t count, uint16_t* got) {
    *got = 0;
    if (logReads_) readLog_.push_back(count);
    std::FILE* file = Lookup(files_, handle, firstHandle);
    if (!file) return false;
    long at = std::ftell(file);
    size_t read = std::fread(destination, 1, count, file);
    *got = static_cast<uint16_t>(read);
    auto patch = patched_.find(handle);
    if (patch != patched_.end() && at >= 0) Overlay(*patch->second, static_cast<uint64_t>(at), destination, read);
    return !(read < count && std::ferror(file));
}

bool Dos::SeekFile(uint16_t handle, uint32_t offset) {
    std::FILE* file = Lookup(files_, handle, firstHandle);
    return file && std::fseek(file, static_cast<long>(offset), SEEK_SET) == 0;
}

bool Dos::CloseFile(uint16_t handle) {
    std::FILE* file = Lookup(files_, handle, firstHandle);
    if (!file) return false;
    files_[handle - firstHandle] = nullptr;
    patched_.erase(handle);
    return std::fclose(file) == 0;
}

size_t Dos::FilesOpen() const {
    return static_cast<size_t>(std::count_if(files_.begin(), files_.end(), [](std::FILE* f) { return f != nullptr; }));
}

bool Dos::GetEnvironment(const std::string& name, std::string* value) const {
    auto it = config_.environment.find(name);
    if (it == config_.environment.end()) return false;
    *value = it->second;
    return true;
}

}  // namespace machine
