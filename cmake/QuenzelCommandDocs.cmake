# Build and install rules of the command's man pages and bash completion,
# which cmake/CommandHelpDocs.cmake makes from the built command's --help.
find_program(QUENZEL_HELP2MAN help2man)
if(NOT QUENZEL_HELP2MAN)
  message(FATAL_ERROR "The quenzel command's man pages need help2man (Debian package help2man)")
endif()
find_program(QUENZEL_GZIP gzip REQUIRED)
set(QUENZEL_COMMAND_DOCS_DIR "${PROJECT_BINARY_DIR}/command-docs")
add_custom_command(
  OUTPUT "${QUENZEL_COMMAND_DOCS_DIR}/man1/quenzel.1.gz" "${QUENZEL_COMMAND_DOCS_DIR}/completion/quenzel"
  COMMAND ${CMAKE_COMMAND} -DCOMMAND=$<TARGET_FILE:quenzel-cli> -DHELP2MAN=${QUENZEL_HELP2MAN}
    -DGZIP=${QUENZEL_GZIP} -DVERSION=${PROJECT_VERSION}
    -DCOMPLETION_TEMPLATE=${PROJECT_SOURCE_DIR}/cmake/quenzel-completion.bash.in
    -DOUTPUT_DIR=${QUENZEL_COMMAND_DOCS_DIR} -P ${PROJECT_SOURCE_DIR}/cmake/CommandHelpDocs.cmake
  DEPENDS quenzel-cli ${PROJECT_SOURCE_DIR}/cmake/CommandHelpDocs.cmake
    ${PROJECT_SOURCE_DIR}/cmake/quenzel-completion.bash.in
  COMMENT "Man pages and bash completion of the quenzel command" VERBATIM)
add_custom_target(quenzel-command-docs ALL
  DEPENDS "${QUENZEL_COMMAND_DOCS_DIR}/man1/quenzel.1.gz" "${QUENZEL_COMMAND_DOCS_DIR}/completion/quenzel")

install(DIRECTORY "${QUENZEL_COMMAND_DOCS_DIR}/man1"
  DESTINATION ${CMAKE_INSTALL_MANDIR} COMPONENT command)
install(FILES "${QUENZEL_COMMAND_DOCS_DIR}/completion/quenzel"
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions COMPONENT command)
