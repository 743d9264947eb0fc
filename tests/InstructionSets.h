// Runs tests on every instruction set this build and processor have, in one
// process: the kernels' variants and the vector-math implementations the
// library would pick on other processors, on this one.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "vectormath/InstructionSets.h"

namespace quenzel::detail {
// Prints a set by its name in the tests' messages and listings.
inline void PrintTo(InstructionSet set, std::ostream* out) {
    *out << instructionSetName(set);
}
} // namespace quenzel::detail

// Switches the library to `set` for the lifetime of the object, when this
// processor has it, and back to the previous set afterwards.
class ScopedInstructionSet {
  public:
    explicit ScopedInstructionSet(quenzel::detail::InstructionSet set)
        : previous_(quenzel::detail::instructionSet()),
          available_(quenzel::detail::useInstructionSet(set)) {}
    ~ScopedInstructionSet() { quenzel::detail::useInstructionSet(previous_); }
    ScopedInstructionSet(const ScopedInstructionSet&) = delete;
    ScopedInstructionSet& operator=(const ScopedInstructionSet&) = delete;

    bool available() const { return available_; }

  private:
    quenzel::detail::InstructionSet previous_;
    bool available_;
};

// A fixture whose tests run once per available instruction set, each on
// that set: derive a suite's fixture from it, write its tests with TEST_P,
// and instantiate it with QZL_ON_EVERY_INSTRUCTION_SET(Fixture). A test's
// name ends in the set's name (…/avx512), so a failure names its path.
class OnEveryInstructionSet : public ::testing::TestWithParam<quenzel::detail::InstructionSet> {
  protected:
    OnEveryInstructionSet() : use_(GetParam()) {}
    void SetUp() override { ASSERT_TRUE(use_.available()); }

  private:
    ScopedInstructionSet use_;
};

inline std::string
instructionSetParameterName(const ::testing::TestParamInfo<quenzel::detail::InstructionSet>& info) {
    return quenzel::detail::instructionSetName(info.param);
}

#define QZL_ON_EVERY_INSTRUCTION_SET(Fixture)                                                      \
    INSTANTIATE_TEST_SUITE_P(, Fixture,                                                            \
                             ::testing::ValuesIn(quenzel::detail::availableInstructionSets()),     \
                             instructionSetParameterName)
