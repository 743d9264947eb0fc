# Build and install rules of the command's man pages and bash completion,
# which quenzel-command-docs writes from the command's own options and
# manuals (tools/cli/command/CommandDocs.cpp), so that they cannot drift
# from --help.
find_program(QUENZEL_GZIP gzip REQUIRED)
set(QUENZEL_COMMAND_DOCS_DIR "${PROJECT_BINARY_DIR}/command-docs")
set(QUENZEL_COMMAND_DOCS_STAMP "${QUENZEL_COMMAND_DOCS_DIR}/written")
add_custom_command(
  OUTPUT "${QUENZEL_COMMAND_DOCS_STAMP}"
  COMMAND ${CMAKE_COMMAND} -E rm -rf "${QUENZEL_COMMAND_DOCS_DIR}/man1"
  COMMAND quenzel-command-docs "${QUENZEL_COMMAND_DOCS_DIR}" ${PROJECT_VERSION}
  COMMAND sh -c "${QUENZEL_GZIP} -9nf \"$0\"/man1/*.1" "${QUENZEL_COMMAND_DOCS_DIR}"
  COMMAND ${CMAKE_COMMAND} -E touch "${QUENZEL_COMMAND_DOCS_STAMP}"
  DEPENDS quenzel-command-docs
  COMMENT "Man pages and bash completion of the quenzel command" VERBATIM)
add_custom_target(quenzel-command-docs-written ALL DEPENDS "${QUENZEL_COMMAND_DOCS_STAMP}")

install(DIRECTORY "${QUENZEL_COMMAND_DOCS_DIR}/man1"
  DESTINATION ${CMAKE_INSTALL_MANDIR} COMPONENT command)
install(FILES "${QUENZEL_COMMAND_DOCS_DIR}/completion/quenzel"
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions COMPONENT command)
