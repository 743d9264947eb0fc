# Warning flags for every target of the project.
function(quenzel_set_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
  if(QUENZEL_WARNINGS_AS_ERRORS)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# Stricter flags for the library and the command: no C-style casts, no
# silent float-to-double promotion, no undefined macro read as 0, no cast
# that drops const, no name that hides another, no implicit conversion that
# can change a value, and printf-style formats checked even when they are not
# literals.
function(quenzel_set_strict_warnings target)
  quenzel_set_warnings(${target})
  target_compile_options(${target} PRIVATE -Wold-style-cast -Wdouble-promotion -Wundef
                                           -Wcast-qual -Wshadow -Wconversion -Wformat=2)
endfunction()
