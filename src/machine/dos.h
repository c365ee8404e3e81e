// DOS services of the emulated PC: the program heap, conventional memory in
// paragraphs, files by handle in the current directory, the environment.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "machine/zeroed_memory.h"

namespace machine {

constexpr uint32_t defaultHeapBytes = 139'040;
constexpr uint32_t defaultConventionalBytes = 448 * 1024;
constexpr uint16_t paragraphBytes = 16;

// Bytes that a file reads as other than it holds, so the front end can show a
// program a file as it needs it (a module under a tag the player knows).
struct FilePatch {
    std::string name;  // the file's name in the current directory, in any letter case
    uint32_t offset = 0;
    std::vector<uint8_t> bytes;
};

// A file of the current directory held in memory (a module unpacked or read
// from standard input).
struct MemoryFile {
    std::string name;  // in any letter case
    std::shared_ptr<const std::vector<uint8_t>> bytes;
};

struct DosConfig {
    uint32_t heapBytes = defaultHeapBytes;
    uint32_t conventionalBytes = defaultConventionalBytes;  // the pool for paragraph blocks
    std::filesystem::path currentDirectory = ".";
    std::map<std::string, std::string> environment;
    std::vector<FilePatch> patches;
    std::vector<MemoryFile> memoryFiles;  // found before those on disk
};

// Where a file opened by name in folder is found: the exact name, else one
// that differs from it only in letter case; regular files only (empty when
// there is none). Backslashes separate folders, as in DOS.
std::filesystem::path FindDosFile(const std::filesystem::path& folder, const std::string& name);

class Dos {
public:
    explicit Dos(DosConfig config);
    ~Dos();
    Dos(const Dos&) = delete;
    Dos& operator=(const Dos&) = delete;

    // Program heap.
    void* HeapAllocate(uint32_t bytes);
    void HeapRelease(void* block);
    uint32_t HeapUsed() const { return heapUsed_; }

    // Paragraph blocks (int 21h 48h/49h), first fit from the low end.
    bool AllocateParagraphs(uint16_t paragraphs, uint16_t* segment);
    bool ReleaseParagraphs(uint16_t segment);
    uint8_t* SegmentBytes(uint16_t segment);
    uint32_t ParagraphsFree() const;
    size_t BlocksHeld() const { return blocks_.size(); }

    // Files (int 21h 3Dh, 3Fh, 42h, 3Eh).
    bool OpenFile(const char* name, uint16_t* handle);
    bool ReadFile(uint16_t handle, void* destination, uint16_t count, uint16_t* got);
    bool SeekFile(uint16_t handle, uint32_t offset);
    bool CloseFile(uint16_t handle);
    size_t FilesOpen() const;
    // Observation: the byte count of every read asked for, while enabled.
    void EnableReadLog(bool on) { logReads_ = on; }
    const std::vector<uint16_t>& ReadLog() const { return readLog_; }

    // The environment.
    bool GetEnvironment(const std::string& name, std::string* value) const;

    const DosConfig& Config() const { return config_; }

private:
    DosConfig config_;
    uint32_t heapUsed_ = 0;
    std::map<void*, uint32_t> heapBlocks_;
    static constexpr uint16_t poolSegment = 0x1000;  // where the pool starts
    ZeroedMemory<uint8_t> pool_;
    std::map<uint16_t, uint16_t> blocks_;  // segment -> paragraphs
    std::vector<std::FILE*> files_;        // handle - firstHandle -> file
    std::map<uint16_t, const FilePatch*> patched_;  // handle -> the patch of its file
    static constexpr uint16_t firstHandle = 5;  // 0-4 are the standard handles
    bool logReads_ = false;
    std::vector<uint16_t> readLog_;
};

}  // namespace machine
