// Zeroed memory of a device (card memory, DOS memory) from calloc: a large
// block comes as fresh pages of the system that stay unmapped until first
// touched, so a machine costs the memory its program uses, not all it has.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>

namespace machine {

template <typename T>
class ZeroedMemory {
public:
    explicit ZeroedMemory(size_t count) : data_(static_cast<T*>(std::calloc(count, sizeof(T)))), size_(count) {
        if (!data_ && count > 0) throw std::bad_alloc();
    }
    ~ZeroedMemory() { std::free(data_); }
    ZeroedMemory(const ZeroedMemory&) = delete;
    ZeroedMemory& operator=(const ZeroedMemory&) = delete;

    T* data() { return data_; }
    const T* data() const { return data_; }
    size_t size() const { return size_; }
    T& operator[](size_t i) { return data_[i]; }
    const T& operator[](size_t i) const { return data_[i]; }

private:
    T* data_;
    size_t size_;
};

}  // namespace machine
