// Takes every block of `smallest` bytes or more that the allocator can
// still hand out, so that the next allocation of that size fails even when
// free heap inside an address-space limit could serve it; smaller ones, such
// as an error message, still succeed.
#pragma once

#include <cstddef>
#include <cstdlib>

namespace quenzel::testing {

class HeapDrain {
  public:
    explicit HeapDrain(size_t smallest) {
        for (size_t size = size_t{1} << 20; size >= smallest && size >= sizeof(void*); size /= 2) {
            while (void* block = std::malloc(size)) {
                *static_cast<void**>(block) = head_;
                head_ = block;
            }
        }
    }
    ~HeapDrain() { release(); }
    HeapDrain(const HeapDrain&) = delete;
    HeapDrain& operator=(const HeapDrain&) = delete;

    // Gives every block back.
    void release() {
        while (head_ != nullptr) {
            void* next = *static_cast<void**>(head_);
            std::free(head_);
            head_ = next;
        }
    }

  private:
    void* head_ = nullptr;
};

} // namespace quenzel::testing
