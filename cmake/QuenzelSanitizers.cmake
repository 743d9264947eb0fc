# Sanitizer builds apply to every target, so the library, the tests and the
# tools are instrumented alike.
if(QUENZEL_SANITIZE STREQUAL "asan-ubsan")
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all
                      -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=address,undefined)
elseif(QUENZEL_SANITIZE STREQUAL "tsan")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=thread)
elseif(NOT QUENZEL_SANITIZE STREQUAL "")
  message(FATAL_ERROR "QUENZEL_SANITIZE must be empty, asan-ubsan or tsan")
endif()

# The fuzz targets need coverage instrumentation in everything they reach.
if(QUENZEL_BUILD_FUZZERS)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "QUENZEL_BUILD_FUZZERS needs clang (libFuzzer)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
