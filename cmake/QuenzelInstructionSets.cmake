# The compiler flags of each instruction set the library builds a variant
# for (vectormath/InstructionSets.h), with their one home here: the kernels'
# variants, the vector-math sources and the benchmarks that call an
# instruction set's intrinsics directly all use them.
set(quenzel_isa_options_baseline)
set(quenzel_isa_options_avx2 -mavx2 -mfma)
set(quenzel_isa_options_avx512 -mavx512f -mavx512dq -mavx512vl -mavx512bw -mavx2 -mfma)
