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
    // Only the most recent allocation is given back (a buffer that the parser grows and
    // then drops at once); anything else stays until the arena goes.
    void release(void* pointer) noexcept;
    // Copies size bytes and a terminating zero.
    char* copy_string(const char* data, std::size_t size);

    std::size_t reserved_bytes() const noexcept { return reserved_; }

    // The shapes of GumboOptions::allocator and ::deallocator; userdata is the Arena.
    static void* gumbo_allocate(void* arena, std::size_t size);
    static void gumbo_release(void* arena, void* pointer);

private:
    char* new_block(std::size_t size);

    std::vector<char*> blocks_;
    char* next_ = nullptr;
    char* end_ = nullptr;
    char* last_ = nullptr;  // start of the most recent allocation in the current block
    std::size_t block_size_ = 256 * 1024;
    std::size_t reserved_ = 0;
};

}  // namespace zimbrel::html
