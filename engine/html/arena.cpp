#include "engine/html/arena.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace zimbrel::html {

namespace {
// Gumbo's structures hold pointers, sizes and enums only, so pointer alignment is enough
// and keeps the many tiny allocations dense.
constexpr std::size_t kAlign = alignof(void*);
constexpr std::size_t kMaxBlock = 8 * 1024 * 1024;
constexpr std::size_t kHugePage = 2 * 1024 * 1024;
constexpr std::size_t kSlotBlock = 256 * 1024;

std::size_t round_up(std::size_t size) { return (size + kAlign - 1) & ~(kAlign - 1); }
}  // namespace

Arena::~Arena() {
    for (char* block : blocks_) std::free(block);
}

char* Arena::new_block(std::size_t size) {
    char* block = nullptr;
#ifdef __linux__
    if (size >= kHugePage && size % kHugePage == 0) {
        // A large page's tree spans tens of megabytes that matching walks in no cache-
        // friendly order; on huge pages it costs far fewer page faults and TLB misses.
        block = static_cast<char*>(std::aligned_alloc(kHugePage, size));
        if (block) madvise(block, size, MADV_HUGEPAGE);
    }
#endif
    if (!block) block = static_cast<char*>(std::malloc(size));
    if (!block) throw std::bad_alloc();
    blocks_.push_back(block);
    reserved_ += size;
    return block;
}

void* Arena::allocate(std::size_t size) {
    if (size == 0) size = 1;
    if (size <= 8) return allocate_slot(small_);
    if (size <= 16) return allocate_slot(medium_);
    // An object's size is a multiple of its alignment, so the lowest set bit of the size
    // (up to pointer alignment) is alignment enough: strings of odd length need no padding.
    const std::size_t align = std::min(size & (~size + 1), kAlign);
    char* at = reinterpret_cast<char*>((reinterpret_cast<std::uintptr_t>(next_) + align - 1) & ~(align - 1));
    if (!next_ || size > std::size_t(end_ - at)) {
        // A large request gets a block of its own so that the current block keeps its room.
        if (size > block_size_ / 4) return new_block(round_up(size));
        next_ = new_block(block_size_);
        end_ = next_ + block_size_;
        if (block_size_ < kMaxBlock) block_size_ *= 2;
        at = next_;
    }
    last_ = at;
    next_ = at + size;
    return last_;
}

// Inlined: gumbo calls these millions of times on a large page, and a call costs as
// much as the work.
inline void* Arena::allocate_slot(Slots& slots) {
    if (slots.free) {
        void* slot = slots.free;
        std::memcpy(&slots.free, slot, sizeof(void*));
        return slot;
    }
    if (slots.next == slots.end) {
        char* block = new_block(kSlotBlock);
        slots.next = block;
        slots.end = block + kSlotBlock;
        const auto place = std::lower_bound(slots.blocks.begin(), slots.blocks.end(), std::pair{block, slots.end});
        slots.blocks.insert(place, {block, slots.end});
    }
    void* slot = slots.next;
    slots.next += slots.size;
    return slot;
}

inline bool Arena::Slots::owns(const void* pointer) const noexcept {
    const auto* p = static_cast<const char*>(pointer);
    // Most frees hit the block being filled; the others are found by address.
    if (next && p < end && p >= end - kSlotBlock) return true;
    auto after = std::upper_bound(blocks.begin(), blocks.end(), p,
                                  [](const char* q, const std::pair<char*, char*>& b) { return q < b.first; });
    if (after == blocks.begin()) return false;
    --after;
    return p < after->second;
}

void Arena::release(void* pointer) noexcept {
    if (!pointer) return;
    if (pointer == last_) {
        next_ = last_;
        last_ = nullptr;
        return;
    }
    for (Slots* slots : {&small_, &medium_}) {
        if (slots->owns(pointer)) {
            std::memcpy(pointer, &slots->free, sizeof(void*));
            slots->free = pointer;
            return;
        }
    }
}

std::size_t Arena::used_bytes() const noexcept {
    return reserved_ - std::size_t(end_ - next_) - std::size_t(small_.end - small_.next) -
           std::size_t(medium_.end - medium_.next);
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
