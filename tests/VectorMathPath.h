// Runs part of a test on one implementation of the vector-math layer.
#pragma once

#include "vectormath/VectorMath.h"

// Switches the library to `path` for the lifetime of the object, when this
// processor has it, and back to the previous implementation afterwards.
class ScopedVectorMath {
  public:
    explicit ScopedVectorMath(quenzel::detail::VectorMathPath path)
        : previous_(quenzel::detail::vectorMathPath()),
          available_(quenzel::detail::useVectorMathPath(path)) {}
    ~ScopedVectorMath() { quenzel::detail::useVectorMathPath(previous_); }
    ScopedVectorMath(const ScopedVectorMath&) = delete;
    ScopedVectorMath& operator=(const ScopedVectorMath&) = delete;

    bool available() const { return available_; }

  private:
    quenzel::detail::VectorMathPath previous_;
    bool available_;
};
