// Doubles on cache lines of their own, for tables that many threads read.
#pragma once

#include <cstddef>
#include <memory>

namespace quenzel::detail {

/// count doubles on whole cache lines of their own: no other object shares
/// a line with them, so threads that only read them never have those lines
/// taken away by another thread's writes. data() is null when the storage
/// could not be had.
class LineAlignedDoubles {
  public:
    explicit LineAlignedDoubles(size_t count);
    double* data() { return values_.get(); }
    const double* data() const { return values_.get(); }

  private:
    struct Release {
        void operator()(double* values) const;
    };
    std::unique_ptr<double[], Release> values_;
};

} // namespace quenzel::detail
