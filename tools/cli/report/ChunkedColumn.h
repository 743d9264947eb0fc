// A column of values kept sample by sample as a stream gives them, in
// chunks of a fixed size: it grows without moving what it holds and without
// room to spare (a vector grown by doubling holds up to twice its values,
// and three times while it moves them), so that what a run keeps of every
// sample takes the values' bytes and one chunk.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

namespace quenzel::cli {

template <class T> class ChunkedColumn {
  public:
    /// Values a chunk (512 KiB of doubles).
    static constexpr size_t kChunk = size_t(1) << 16;

    /// Adds `count` values at `values`. Throws std::bad_alloc when storage
    /// runs out (what was added before stays).
    void append(const T* values, size_t count) {
        while (count > 0) {
            const size_t at = size_ % kChunk;
            if (at == 0) {
                chunks_.push_back(std::make_unique_for_overwrite<T[]>(kChunk));
            }
            const size_t n = std::min(count, kChunk - at);
            std::copy_n(values, n, chunks_.back().get() + at);
            size_ += n;
            values += n;
            count -= n;
        }
    }
    void push_back(T value) {
        const size_t at = size_ % kChunk;
        if (at == 0) {
            append(&value, 1);
        } else {
            chunks_.back()[at] = value;
            ++size_;
        }
    }

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const T& operator[](size_t i) const { return chunks_[i / kChunk][i % kChunk]; }

    /// Calls `f(values, count)` for each chunk's values, in order.
    template <class F> void forEachChunk(F&& f) const {
        for (size_t k = 0; k < chunks_.size(); ++k) {
            f(static_cast<const T*>(chunks_[k].get()), std::min(kChunk, size_ - k * kChunk));
        }
    }

  private:
    std::vector<std::unique_ptr<T[]>> chunks_;
    size_t size_ = 0;
};

} // namespace quenzel::cli
