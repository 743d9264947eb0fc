# Man pages and bash completion of the quenzel command, made from the built
# command's own --help, so that they follow its options: quenzel.1 and
# quenzel-<subcommand>.1 (gzip-compressed, through help2man) and the
# completion script. Run with cmake -P and -DCOMMAND= (the built command)
# -DHELP2MAN= -DGZIP= -DVERSION= -DCOMPLETION_TEMPLATE= -DOUTPUT_DIR=.

# The help text of the command, or of one subcommand, as the command prints
# it when called as `quenzel`.
function(command_help out)
  execute_process(COMMAND bash -c "exec -a quenzel \"$0\" \"$@\" --help" "${COMMAND}" ${ARGN}
    OUTPUT_VARIABLE text RESULT_VARIABLE result ERROR_VARIABLE errors)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "quenzel ${ARGN} --help failed (${result}): ${errors}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The entries of a section ("Subcommands:", "Options:", ...) of a help text:
# each indented line's first word, with the rest of the line in <out>_text.
function(help_section help heading out)
  # Brackets and semicolons would bend CMake's list splitting.
  string(REPLACE ";" "," help "${help}")
  string(REPLACE "[" "(" help "${help}")
  string(REPLACE "]" ")" help "${help}")
  string(REPLACE "\n" ";" lines "${help}")
  set(inside FALSE)
  set(names)
  foreach(line IN LISTS lines)
    if(line MATCHES "^[A-Za-z][A-Za-z ]*:$")
      string(TOLOWER "${line}" lower)
      string(TOLOWER "${heading}" wanted)
      if(lower STREQUAL wanted)
        set(inside TRUE)
      else()
        set(inside FALSE)
      endif()
    elseif(inside AND line MATCHES "^  +([^ ]+)( +(.*))?$")
      list(APPEND names "${CMAKE_MATCH_1}")
      set(${out}_${CMAKE_MATCH_1} "${CMAKE_MATCH_3}" PARENT_SCOPE)
    endif()
  endforeach()
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

# The option names of a help text (-o and --output of "-o,--output TEXT"), in
# whichever section or option group they are listed.
function(help_options help out)
  string(REPLACE ";" "," help "${help}")
  string(REPLACE "[" "(" help "${help}")
  string(REPLACE "]" ")" help "${help}")
  string(REPLACE "\n" ";" lines "${help}")
  set(options)
  foreach(line IN LISTS lines)
    if(line MATCHES "^ +(-[^ ]+)")
      string(REPLACE "," ";" spellings "${CMAKE_MATCH_1}")
      foreach(spelling IN LISTS spellings)
        if(spelling MATCHES "^(--?[A-Za-z0-9][-A-Za-z0-9_]*)")
          list(APPEND options "${CMAKE_MATCH_1}")
        endif()
      endforeach()
    endif()
  endforeach()
  list(REMOVE_DUPLICATES options)
  set(${out} "${options}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE "${OUTPUT_DIR}")
file(MAKE_DIRECTORY "${OUTPUT_DIR}/man1" "${OUTPUT_DIR}/wrappers")

command_help(main_help)
help_section("${main_help}" "Subcommands:" completed_subcommands)
# A `help` subcommand is completed but gets no page of its own: its help is
# quenzel's.
set(subcommands ${completed_subcommands})
list(REMOVE_ITEM subcommands help)
if(NOT subcommands)
  message(FATAL_ERROR "quenzel --help lists no subcommands:\n${main_help}")
endif()

# help2man names a page after the program it runs, so each subcommand gets a
# wrapper named quenzel-<subcommand>.
function(write_man_page name summary see_also)
  file(WRITE "${OUTPUT_DIR}/wrappers/see-also-${name}" "[SEE ALSO]\n.ad l\n${see_also}\n")
  execute_process(
    COMMAND "${HELP2MAN}" --no-info --no-discard-stderr "--version-string=${VERSION}"
      "--name=${summary}" "--include=${OUTPUT_DIR}/wrappers/see-also-${name}"
      "--output=${OUTPUT_DIR}/man1/${name}.1" "${OUTPUT_DIR}/wrappers/${name}"
    RESULT_VARIABLE result ERROR_VARIABLE errors)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "help2man failed for ${name}: ${errors}")
  endif()
  execute_process(COMMAND "${GZIP}" -9nf "${OUTPUT_DIR}/man1/${name}.1" COMMAND_ERROR_IS_FATAL ANY)
endfunction()

set(pages)
foreach(subcommand IN LISTS subcommands)
  list(APPEND pages "quenzel-${subcommand}")
endforeach()
list(TRANSFORM pages REPLACE "-" "\\\\-" OUTPUT_VARIABLE page_references)
list(TRANSFORM page_references REPLACE "(.+)" "\\\\%\\\\fB\\1\\\\fR(1)")
list(JOIN page_references ",\n" all_references)

file(WRITE "${OUTPUT_DIR}/wrappers/quenzel"
  "#!/bin/bash\nexec -a quenzel \"${COMMAND}\" \"$@\"\n")
file(CHMOD "${OUTPUT_DIR}/wrappers/quenzel" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
write_man_page(quenzel "colour science for ambient-light sensor tests" "${all_references}")

set(completion_cases "")
help_options("${main_help}" main_options)
foreach(subcommand IN LISTS subcommands)
  set(wrapper "${OUTPUT_DIR}/wrappers/quenzel-${subcommand}")
  file(WRITE "${wrapper}"
    "#!/bin/bash\nexec -a quenzel \"${COMMAND}\" ${subcommand} \"$@\"\n")
  file(CHMOD "${wrapper}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  write_man_page("quenzel-${subcommand}" "${completed_subcommands_${subcommand}}" "\\fBquenzel\\fR(1)")

  command_help(help ${subcommand})
  help_options("${help}" options)
  list(JOIN options " " options)
  string(APPEND completion_cases "        ${subcommand}) options=\"${options}\" ;;\n")
endforeach()

list(JOIN completed_subcommands " " QUENZEL_SUBCOMMANDS)
list(JOIN main_options " " QUENZEL_MAIN_OPTIONS)
set(QUENZEL_SUBCOMMAND_OPTIONS "${completion_cases}")
configure_file("${COMPLETION_TEMPLATE}" "${OUTPUT_DIR}/completion/quenzel" @ONLY)
file(REMOVE_RECURSE "${OUTPUT_DIR}/wrappers")
