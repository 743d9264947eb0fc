# Writes the Debian symbols file of a shared library: every name it exports,
# with the version given. Run with cmake -P and -DNM= -DLIBRARY= -DSONAME=
# -DPACKAGE= -DDEVELOPMENT_PACKAGE= -DVERSION=
# -DOUTPUT=.
execute_process(COMMAND "${NM}" -D --defined-only "${LIBRARY}"
  OUTPUT_VARIABLE listing COMMAND_ERROR_IS_FATAL ANY)
string(REPLACE "\n" ";" lines "${listing}")
set(names)
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9a-fA-F]+ [A-Za-z] ([^ ]+)$")
    list(APPEND names "${CMAKE_MATCH_1}")
  endif()
endforeach()
if(NOT names)
  message(FATAL_ERROR "${LIBRARY} exports no names")
endif()
list(SORT names)
list(REMOVE_DUPLICATES names)
set(text "${SONAME} ${PACKAGE} #MINVER#\n* Build-Depends-Package: ${DEVELOPMENT_PACKAGE}\n")
foreach(name IN LISTS names)
  string(APPEND text " ${name}@Base ${VERSION}\n")
endforeach()
file(WRITE "${OUTPUT}" "${text}")
