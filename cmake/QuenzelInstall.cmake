# Installation: the library with its SOVERSION links, the headers, the CMake
# package (Quenzel::quenzel), the pkg-config file, the command with its data,
# man pages and shell completion, the Python package (python/CMakeLists.txt);
# and the Debian packages that cpack builds from them. The directories and
# the layout under /usr come from QuenzelInstallDirs.cmake.
include(CMakePackageConfigHelpers)

set(QUENZEL_CMAKE_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/Quenzel")

install(TARGETS quenzel EXPORT QuenzelTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY QuenzelFramework/include/quenzel
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)
install(EXPORT QuenzelTargets NAMESPACE Quenzel::
  DESTINATION ${QUENZEL_CMAKE_DIR} COMPONENT development)

configure_package_config_file(cmake/QuenzelConfig.cmake.in
  "${PROJECT_BINARY_DIR}/QuenzelConfig.cmake" INSTALL_DESTINATION ${QUENZEL_CMAKE_DIR})
write_basic_package_version_file("${PROJECT_BINARY_DIR}/QuenzelConfigVersion.cmake"
  COMPATIBILITY SameMajorVersion)
install(FILES "${PROJECT_BINARY_DIR}/QuenzelConfig.cmake"
              "${PROJECT_BINARY_DIR}/QuenzelConfigVersion.cmake"
  DESTINATION ${QUENZEL_CMAKE_DIR} COMPONENT development)

# Two pkg-config files: one whose prefix is relative to the file, so that an
# installation works under any prefix and may move, and one with the literal
# /usr, whose -I/usr/include pkg-config leaves out as the system's.
set(QUENZEL_PC_LIBS_PRIVATE "-lm")
if(QUENZEL_SLEEF_LIBRARY)
  string(APPEND QUENZEL_PC_LIBS_PRIVATE " -lsleef")
endif()
file(RELATIVE_PATH QUENZEL_PC_PREFIX "/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/")
string(REGEX REPLACE "/$" "" QUENZEL_PC_PREFIX "\${pcfiledir}/${QUENZEL_PC_PREFIX}")
configure_file(cmake/quenzel.pc.in "${PROJECT_BINARY_DIR}/pkgconfig/relocatable/quenzel.pc" @ONLY)
set(QUENZEL_PC_PREFIX /usr)
configure_file(cmake/quenzel.pc.in "${PROJECT_BINARY_DIR}/pkgconfig/system/quenzel.pc" @ONLY)
install(CODE "
  if(quenzel_system_prefix)
    set(quenzel_pc_variant system)
  else()
    set(quenzel_pc_variant relocatable)
  endif()" COMPONENT development)
install(FILES "${PROJECT_BINARY_DIR}/pkgconfig/\${quenzel_pc_variant}/quenzel.pc"
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)

# The licence, the changes and the terms of the CIE data, for installations
# without the Debian packages (which carry them in their copyright files).
install(FILES LICENSE CHANGELOG.md
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/quenzel COMPONENT documentation)
install(FILES data/README.md RENAME README.data.md
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/quenzel COMPONENT documentation)

if(TARGET quenzel-cli)
  set_target_properties(quenzel-cli PROPERTIES INSTALL_RPATH "${QUENZEL_PROGRAM_INSTALL_RPATH}")
  install(TARGETS quenzel-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT command)
  quenzel_install_system_run_path("${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:quenzel-cli>" command)
  install(FILES data/cie1931_2deg_cmf.csv data/cie_illuminants.csv data/quenzel_training_set.csv
    DESTINATION ${CMAKE_INSTALL_DATADIR}/quenzel COMPONENT command)
  include(cmake/QuenzelCommandDocs.cmake)
endif()

include(cmake/QuenzelDebian.cmake)
