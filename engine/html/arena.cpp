#include "engine/html/arena.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace zimbrel::html {

namespace {
// Gumbo's structures hold pointers, sizes and enums only, so pointer alignment is enough
// and keeps the many tiny allocations dense.
constexpr std::size_t kAlign = alignof(void*);
constexpr std::size_t kMaxBlock = 8 * 1024 * 1024;

std::size_t round_up(std::size_t size) { return (size + kAlign - 1) & ~(kAlign - 1); }
}  // namespace

Arena::~Arena() {
    for (char* block : blocks_) std::free(block);
}

char* Arena::new_block(std::size_t size) {
    char* block = static_cast<char*>(std::malloc(size));
    if (!block) throw std::bad_alloc();
    blocks_.push_back(block);
    reserved_ += size;
    return block;
}

void* Arena::allocate(std::size_t size) {
    size = round_up(size == 0 ? 1 : size);
    if (size > std::size_t(end_ - next_)) {
        // A large request gets a block of its own so that the current block keeps its room.
        if (size > block_size_ / 4) return new_block(size);
        next_ = new_block(block_size_);
        end_ = next_ + block_size_;
        if (block_size_ < kMaxBlock) block_size_ *= 2;
    }
    last_ = next_;
    next_ += size;
    return last_;
}

void Arena::release(void* pointer) noexcept {
    if (pointer && pointer == last_) {
        next_ = last_;
        last_ = nullptr;
    }
}

char* Arena::copy_string(const char* data, std::size_t size) {
    char* out = static_cast<char*>(allocate(size + 1));
    if (size) std::memcpy(out, data, size);
    out[size] = '\0';
    return out;
}

void* Arena::gumbo_allocate(void* arena, std::size_t size) {
    return static_cast<Arena*>(arena)->allocate(size);
}

void Arena::gumbo_release(void* arena, void* pointer) { static_cast<Arena*>(arena)->release(pointer); }

}  // namespace zimbrel::html
