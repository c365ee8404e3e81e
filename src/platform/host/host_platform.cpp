// platform.h on the emulated PC.
#include <cstring>
#include <string>

#include "platform/host/host.h"
#include "platform/platform.h"

namespace host {

namespace {
machine::Machine* bound = nullptr;
}

void Bind(machine::Machine* machine) { bound = machine; }

machine::Machine& Current() { return *bound; }

int RunProgram(void (*main)()) {
    machine::Machine& m = Current();
    struct EndOfRun {
        machine::Machine& m;
        ~EndOfRun() { m.ClearStop(); }
    } end{m};
    int code = 0;
    try {
        main();
        platform::ExitProcess(0);
    } catch (const ProcessExit& exit) {
        code = exit.code;
    }
    // A sink that failed after the program's last platform call.
    m.RethrowFailure();
    return code;
}

}  // namespace host

namespace platform {

using host::Current;

uint8_t InByte(uint16_t port) { return Current().In(port); }
void OutByte(uint16_t port, uint8_t value) { Current().Out(port, value); }
uint16_t InWord(uint16_t port) { return Current().InWord(port); }
void OutWord(uint16_t port, uint16_t value) { Current().OutWord(port, value); }

void DisableInterrupts() { Current().DisableInterrupts(); }
void EnableInterrupts() { Current().EnableInterrupts(); }

Vector GetInterruptVector(uint8_t number) {
    Current().Touch();
    return Vector{Current().GetVector(number)};
}

void SetInterruptVector(uint8_t number, Vector vector) { Current().SetVector(number, vector.address); }

void SetInterruptHandler(uint8_t number, InterruptHandler handler) {
    auto& m = Current();
    m.SetVector(number, m.HandlerVector([handler] { handler(); }, reinterpret_cast<const void*>(handler)));
}

void ChainInterrupt(Vector previous) {
    // As if the interrupt were delivered to it: flags pushed, IF cleared.
    auto& m = Current();
    bool flag = m.InterruptFlag();
    if (flag) m.DisableInterrupts();
    m.CallVector(previous.address);
    if (flag) m.EnableInterrupts();
}

void* HeapAllocate(uint32_t bytes) {
    Current().Touch();
    return Current().dos().HeapAllocate(bytes);
}

void HeapRelease(void* block) {
    Current().Touch();
    Current().dos().HeapRelease(block);
}

bool AllocateParagraphs(uint16_t paragraphs, Segment* segment) {
    Current().Touch();
    return Current().dos().AllocateParagraphs(paragraphs, segment);
}

void ReleaseParagraphs(Segment segment) {
    Current().Touch();
    Current().dos().ReleaseParagraphs(segment);
}

uint8_t* SegmentBytes(Segment segment) { return Current().dos().SegmentBytes(segment); }

bool OpenFile(const char* name, FileHandle* handle) {
    Current().Touch();
    return Current().dos().OpenFile(name, handle);
}

bool ReadFile(FileHandle handle, void* destination, uint16_t count, uint16_t* got) {
    Current().Touch();
    return Current().dos().ReadFile(handle, destination, count, got);
}

bool SeekFile(FileHandle handle, uint32_t offsetFromStart) {
    Current().Touch();
    return Current().dos().SeekFile(handle, offsetFromStart);
}

bool CloseFile(FileHandle handle) {
    Current().Touch();
    return Current().dos().CloseFile(handle);
}

bool GetEnvironment(const char* name, char* buffer, size_t size) {
    Current().Touch();
    std::string value;
    bool found = Current().dos().GetEnvironment(name, &value);
    if (size == 0) return found;
    size_t length = value.size() < size - 1 ? value.size() : size - 1;
    std::memcpy(buffer, value.data(), length);
    buffer[length] = '\0';
    return found;
}

void SetVideoMode(uint8_t mode) {
    auto& m = Current();
    m.Touch();
    m.vga().SetMode(mode, m.Now());
}

uint8_t* VideoMemory() { return Current().vga().Graphics(); }

void ConsoleInit() {
    Current().Touch();
    Current().console().Init();
}

void ConsoleClear() {
    Current().Touch();
    Current().console().Clear();
}

void ConsoleWrite(const char* text, size_t length) {
    Current().Touch();
    Current().console().Write(text, length);
}

void ConsoleWriteLine() {
    Current().Touch();
    Current().console().WriteLine();
}

bool ConsoleBreakSeen() { return Current().console().BreakSeen(); }

void ExitProcess(uint8_t code) {
    auto& m = Current();
    m.Touch();
    // The console is closed at exit: a break seen during the run shows now.
    if (m.console().ReportBreak()) code = 255;
    m.Flush();
    throw host::ProcessExit{code};
}

}  // namespace platform
