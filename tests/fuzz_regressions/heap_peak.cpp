#include "heap_peak.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::size_t> inUse{0};
std::atomic<std::size_t> highest{0};

void* allocate(std::size_t size) noexcept {
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p != nullptr) {
        std::size_t now = inUse += malloc_usable_size(p);
        std::size_t seen = highest.load();
        while (now > seen && !highest.compare_exchange_weak(seen, now)) {
        }
    }
    return p;
}

void release(void* p) noexcept {
    if (p != nullptr) {
        inUse -= malloc_usable_size(p);
        std::free(p);
    }
}

}  // namespace

namespace heap_peak {

std::size_t growthDuring(const std::function<void()>& call) {
    const std::size_t before = inUse.load();
    highest.store(before);
    call();
    const std::size_t peak = highest.load();
    return peak > before ? peak - before : 0;
}

}  // namespace heap_peak

void* operator new(std::size_t size) {
    void* p = allocate(size);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
}

void* operator new[](std::size_t size) {
    return operator new(size);
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return allocate(size);
}

void operator delete(void* p) noexcept {
    release(p);
}

void operator delete[](void* p) noexcept {
    release(p);
}

void operator delete(void* p, std::size_t) noexcept {
    release(p);
}

void operator delete[](void* p, std::size_t) noexcept {
    release(p);
}

void operator delete(void* p, const std::nothrow_t&) noexcept {
    release(p);
}

void operator delete[](void* p, const std::nothrow_t&) noexcept {
    release(p);
}
