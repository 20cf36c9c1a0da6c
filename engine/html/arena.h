#pragma once

#include <cstddef>
#include <vector>

namespace zimbrel::html {

// Bump allocator that holds one parse tree. Gumbo makes millions of small allocations
// for a large page; taking them from big blocks and dropping the blocks together is much
// cheaper than a malloc and a free per node, string and vector.
class Arena {
public:
    Arena() = default;
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;
    ~Arena();

    void* allocate(std::size_t size);
    // Gives back the most recent allocation (a buffer that the parser grows and then
    // drops at once) and any short one, which the next short request reuses; anything
    // else stays until the arena goes.
    void release(void* pointer) noexcept;
    // Copies size bytes and a terminating zero.
    char* copy_string(const char* data, std::size_t size);

    // Bytes handed out or kept for reuse, for measurements.
    std::size_t used_bytes() const noexcept;

    // The shapes of GumboOptions::allocator and ::deallocator; userdata is the Arena.
    static void* gumbo_allocate(void* arena, std::size_t size);
    static void gumbo_release(void* arena, void* pointer);

private:
    // Gumbo starts the text of every token in a 5-byte buffer and frees it once the text
    // is copied out: a million short-lived allocations on a large page. Requests of up to
    // 8 and 16 bytes come from slots of that size, so that freed ones are found (by the
    // block they lie in) and reused.
    struct Slots {
        explicit Slots(std::size_t slot_size) : size(slot_size) {}
        std::size_t size;
        void* free = nullptr;  // freed slots, linked through their first bytes
        char* next = nullptr;
        char* end = nullptr;
        std::vector<std::pair<char*, char*>> blocks;  // [begin, end), ordered by address
        bool owns(const void* pointer) const noexcept;
    };

    char* new_block(std::size_t size);
    void* allocate_slot(Slots& slots);

    std::vector<char*> blocks_;
    char* next_ = nullptr;
    char* end_ = nullptr;
    char* last_ = nullptr;  // start of the most recent allocation in the current block
    std::size_t block_size_ = 256 * 1024;
    std::size_t reserved_ = 0;
    Slots small_{8};
    Slots medium_{16};
};

}  // namespace zimbrel::html
