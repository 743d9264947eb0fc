// Doubles on cache lines of their own.
#include "core/LineAlignedDoubles.h"

#include <new>

namespace {

constexpr size_t lineBytes = 64;

} // namespace

quenzel::detail::LineAlignedDoubles::LineAlignedDoubles(size_t count) {
    constexpr size_t perLine = lineBytes / sizeof(double);
    // Rounds up to whole lines of 8 doubles: a count of 9 takes 2 lines, 16 doubles, so nothing
    // else can sit in the tail.
    const size_t lines = (count + perLine - 1) / perLine;
    values_.reset(new (std::align_val_t(lineBytes), std::nothrow) double[lines * perLine]);
}

// Names the same alignment as the constructor's new, as aligned storage requires.
void quenzel::detail::LineAlignedDoubles::Release::operator()(double* values) const {
    ::operator delete[](values, std::align_val_t(lineBytes));
}
