# The Debian packages, one per install component:
#   runtime      libquenzel1      (libs)      the shared library
#   development  libquenzel-dev   (libdevel)  headers, CMake package, pkg-config file
#   command      quenzel          (science)   the command, its data, man pages, completion
#   python       python3-quenzel  (python)    the Python package
# cpack installs each component with the prefix /usr, which gives the Debian
# layout (QuenzelInstallDirs.cmake). The files only the packages carry (the
# copyright file and changelogs of /usr/share/doc/<package>) are install
# rules of their component excluded from a plain `cmake --install`.
set(QUENZEL_DEBIAN_DIR "${PROJECT_BINARY_DIR}/debian")

set(CPACK_PACKAGE_NAME quenzel)
set(CPACK_PACKAGE_VENDOR "The Quenzel developers")
set(CPACK_PACKAGE_CONTACT "Quenzel developers <developers@quenzel.org>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# Each package has its own description; the project's one-line summary
# would otherwise head every one of them.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${QUENZEL_BUILD_VERSION})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Packaged binaries carry no debugging symbols.
set(CPACK_STRIP_FILES ON)

set(quenzel_about
  "Quenzel computes colour science for the test of ambient-light sensors, on"
  "sets of samples held as the columns of matrices of doubles: the CIE XYZ"
  "of the ambient estimated from the counts of a 4- or 5-channel sensor,"
  "delta E plus (CIEDE2000 of the chromaticities weighted by hue and lux)"
  "between test and reference measurements, and the display white of a"
  "white-point adaptation at a configured strength, with colour-space"
  "conversions and readers of CSV and ISD spectrometer files.")
list(JOIN quenzel_about "\n" quenzel_about)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libquenzel1)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION
  "colour science for ambient-light sensor tests - shared library\n${quenzel_about}\n\nThis package contains the shared library.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libquenzel-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
# BLAS and the vector-math library are linked privately into the shared
# library: programs that link it need neither's development files.
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "libquenzel1 (= ${QUENZEL_DEBIAN_VERSION})")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
  "colour science for ambient-light sensor tests - development files\n${quenzel_about}\n\nThis package contains the C++ headers, the CMake package\n(find_package(Quenzel), target Quenzel::quenzel) and the pkg-config file\n(quenzel).")

set(CPACK_DEBIAN_COMMAND_PACKAGE_NAME quenzel)
set(CPACK_DEBIAN_COMMAND_PACKAGE_SECTION science)
set(CPACK_DEBIAN_COMMAND_DESCRIPTION
  "colour science for ambient-light sensor tests - command-line tool\n${quenzel_about}\n\nThis package contains the quenzel command, which runs these computations on\nCSV files, with the CIE colour-matching functions and illuminants as\nbuilt-in example data.")

set(CPACK_COMPONENTS_ALL runtime development)
set(quenzel_packages runtime libquenzel1 development libquenzel-dev)
if(TARGET quenzel-cli)
  list(APPEND CPACK_COMPONENTS_ALL command)
  list(APPEND quenzel_packages command quenzel)
  set(QUENZEL_DEBIAN_BINARIES_command "$<TARGET_FILE:quenzel-cli>")
endif()

if(TARGET quenzel-python)
  # The module is built for one interpreter version (its ABI tag).
  math(EXPR quenzel_python_next "${Python3_VERSION_MINOR} + 1")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-quenzel)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
  set(quenzel_python_depends
    "python3 (>= ${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR}~), python3 (<< ${Python3_VERSION_MAJOR}.${quenzel_python_next}), python3-numpy")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SUGGESTS "python3-matplotlib, python3-distributed")
  set(CPACK_DEBIAN_PYTHON_DESCRIPTION
    "colour science for ambient-light sensor tests - Python 3 module\n${quenzel_about}\n\nThis package contains the Python 3 module quenzel, which takes and returns\nnumpy arrays.")
  list(APPEND CPACK_COMPONENTS_ALL python)
  list(APPEND quenzel_packages python python3-quenzel)
  set(QUENZEL_DEBIAN_BINARIES_python "$<TARGET_FILE:quenzel-python>")
endif()

# Debian's copyright file and changelogs, for every package: the upstream
# CHANGELOG.md as changelog.gz, and a changelog.Debian.gz of this build.
find_program(QUENZEL_GZIP gzip REQUIRED)
execute_process(COMMAND git log -1 --format=%aD
  WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
  OUTPUT_VARIABLE QUENZEL_CHANGELOG_DATE OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT QUENZEL_CHANGELOG_DATE)
  string(TIMESTAMP QUENZEL_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
endif()
configure_file(cmake/debian/changelog.in "${QUENZEL_DEBIAN_DIR}/changelog.Debian" @ONLY)
configure_file(cmake/debian/copyright "${QUENZEL_DEBIAN_DIR}/copyright" @ONLY)
set(quenzel_compressed_docs)
foreach(pair IN ITEMS "${QUENZEL_DEBIAN_DIR}/changelog.Debian|changelog.Debian.gz"
                      "${PROJECT_SOURCE_DIR}/CHANGELOG.md|changelog.gz")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 source)
  list(GET pair 1 name)
  set(target "${QUENZEL_DEBIAN_DIR}/doc/${name}")
  add_custom_command(OUTPUT "${target}"
    COMMAND ${CMAKE_COMMAND} -E copy "${source}" "${QUENZEL_DEBIAN_DIR}/doc/${name}.tmp"
    COMMAND "${QUENZEL_GZIP}" -9nf "${QUENZEL_DEBIAN_DIR}/doc/${name}.tmp"
    COMMAND ${CMAKE_COMMAND} -E rename "${QUENZEL_DEBIAN_DIR}/doc/${name}.tmp.gz" "${target}"
    DEPENDS "${source}" VERBATIM)
  list(APPEND quenzel_compressed_docs "${target}")
endforeach()

# The library's shlibs and symbols files tell dpkg-shlibdeps which package,
# and which version of it, a program that links libquenzel.so.1 needs. Every
# symbol is given the version that exports it now: safe, if stricter than
# needed for programs built against a later version that use only older
# symbols.
set(QUENZEL_SHLIBS_FILE "${QUENZEL_DEBIAN_DIR}/shlibs")
file(WRITE "${QUENZEL_SHLIBS_FILE}"
  "libquenzel ${PROJECT_VERSION_MAJOR} libquenzel1 (>= ${PROJECT_VERSION})\n")
add_custom_command(OUTPUT "${QUENZEL_DEBIAN_DIR}/symbols"
  COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DLIBRARY=$<TARGET_FILE:quenzel>
    -DSONAME=$<TARGET_SONAME_FILE_NAME:quenzel> -DPACKAGE=libquenzel1
    -DDEVELOPMENT_PACKAGE=libquenzel-dev -DVERSION=${PROJECT_VERSION}
    -DOUTPUT=${QUENZEL_DEBIAN_DIR}/symbols -P ${PROJECT_SOURCE_DIR}/cmake/DebianSymbols.cmake
  DEPENDS quenzel ${PROJECT_SOURCE_DIR}/cmake/DebianSymbols.cmake VERBATIM)
# Loading a new library is what the ldconfig trigger is for; maintainer
# scripts that run ldconfig themselves are not needed.
file(WRITE "${QUENZEL_DEBIAN_DIR}/triggers" "activate-noawait ldconfig\n")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA
  "${QUENZEL_SHLIBS_FILE};${QUENZEL_DEBIAN_DIR}/symbols;${QUENZEL_DEBIAN_DIR}/triggers")
add_custom_target(quenzel-debian-files ALL
  DEPENDS ${quenzel_compressed_docs} "${QUENZEL_DEBIAN_DIR}/symbols")

while(quenzel_packages)
  list(POP_FRONT quenzel_packages component package)
  install(FILES "${QUENZEL_DEBIAN_DIR}/copyright" ${quenzel_compressed_docs}
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package}
    COMPONENT ${component} EXCLUDE_FROM_ALL)
endwhile()

# Dependencies from the binaries themselves, found by dpkg-shlibdeps when
# cpack runs, with the library's own shlibs file for libquenzel.so.1. (CPack's
# own dpkg-shlibdeps run would also add an ldconfig call to the library's
# maintainer scripts, which the trigger makes unneeded.)
set(QUENZEL_DEBIAN_BINARIES_runtime "$<TARGET_FILE:quenzel>")
set(QUENZEL_DEBIAN_EXTRA_DEPENDS_python "${quenzel_python_depends}")
configure_file(cmake/debian/CPackDepends.cmake.in "${QUENZEL_DEBIAN_DIR}/CPackDepends.cmake.in" @ONLY)
file(GENERATE OUTPUT "${QUENZEL_DEBIAN_DIR}/CPackDepends.cmake"
  INPUT "${QUENZEL_DEBIAN_DIR}/CPackDepends.cmake.in")
set(CPACK_PROJECT_CONFIG_FILE "${QUENZEL_DEBIAN_DIR}/CPackDepends.cmake")

include(CPack)
