# The API reference, target `docs` (not built by default): Doxygen over the
# public headers, failing on any undocumented public name, and the Python
# package's docstrings rendered by pydoc (docs/python_reference.py), failing
# on any public name without one. Output in <build>/docs/.
find_program(QUENZEL_DOXYGEN doxygen)
set(QUENZEL_DOCS_DIR "${PROJECT_BINARY_DIR}/docs")
if(NOT QUENZEL_DOXYGEN)
  add_custom_target(docs
    COMMAND ${CMAKE_COMMAND} -E echo "The API reference needs doxygen (Debian package doxygen)"
    COMMAND ${CMAKE_COMMAND} -E false)
  return()
endif()
configure_file(docs/Doxyfile.in "${QUENZEL_DOCS_DIR}/Doxyfile" @ONLY)
# Doxygen lists, and so checks, the free functions and constants of a header
# only when the header itself is documented: each needs its `/// \file`.
file(GLOB quenzel_public_headers CONFIGURE_DEPENDS
  "${PROJECT_SOURCE_DIR}/QuenzelFramework/include/quenzel/*.h")
set(quenzel_undocumented_headers)
foreach(header IN LISTS quenzel_public_headers)
  file(STRINGS "${header}" file_comment REGEX "^/// [\\]file")
  if(NOT file_comment)
    cmake_path(GET header FILENAME name)
    list(APPEND quenzel_undocumented_headers ${name})
  endif()
endforeach()
set(quenzel_docs_commands)
if(quenzel_undocumented_headers)
  list(JOIN quenzel_undocumented_headers ", " names)
  list(APPEND quenzel_docs_commands
    COMMAND ${CMAKE_COMMAND} -E echo "Public headers without a /// \\file comment: ${names}"
    COMMAND ${CMAKE_COMMAND} -E false)
endif()
list(APPEND quenzel_docs_commands
  COMMAND ${CMAKE_COMMAND} -E rm -rf "${QUENZEL_DOCS_DIR}/cpp"
  COMMAND "${QUENZEL_DOXYGEN}" "${QUENZEL_DOCS_DIR}/Doxyfile")
if(TARGET quenzel-python)
  list(APPEND quenzel_docs_commands
    COMMAND ${CMAKE_COMMAND} -E env "PYTHONPATH=${PROJECT_BINARY_DIR}/python"
      "${Python3_EXECUTABLE}" "${PROJECT_SOURCE_DIR}/docs/python_reference.py"
      "${QUENZEL_DOCS_DIR}/python")
endif()
add_custom_target(docs ${quenzel_docs_commands}
  COMMENT "API reference in ${QUENZEL_DOCS_DIR}" VERBATIM)
if(TARGET quenzel-python)
  add_dependencies(docs quenzel-python)
endif()
