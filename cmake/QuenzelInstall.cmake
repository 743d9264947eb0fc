# Installation: the library with its SOVERSION links, the headers, the CMake
# package (Quenzel::quenzel), the pkg-config file, the command and its data,
# the Python package (python/CMakeLists.txt); and the Debian packages that
# cpack builds from them.
include(GNUInstallDirs)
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

set(QUENZEL_PC_LIBS_PRIVATE "-lopenblas -lm")
if(QUENZEL_SLEEF_LIBRARY)
  string(APPEND QUENZEL_PC_LIBS_PRIVATE " -lsleef")
endif()
# Relative to the .pc file, so the installation works under any prefix.
file(RELATIVE_PATH QUENZEL_PC_TO_PREFIX "/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/")
string(REGEX REPLACE "/$" "" QUENZEL_PC_TO_PREFIX "${QUENZEL_PC_TO_PREFIX}")
configure_file(cmake/quenzel.pc.in "${PROJECT_BINARY_DIR}/quenzel.pc" @ONLY)
install(FILES "${PROJECT_BINARY_DIR}/quenzel.pc"
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)

if(TARGET quenzel-cli)
  install(TARGETS quenzel-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT command)
  install(FILES data/cie1931_2deg_cmf.csv data/cie_illuminants.csv data/README.md
    DESTINATION ${CMAKE_INSTALL_DATADIR}/quenzel COMPONENT command)
endif()

set(CPACK_PACKAGE_NAME quenzel)
set(CPACK_PACKAGE_VENDOR "Quenzel developers")
set(CPACK_PACKAGE_CONTACT "Quenzel developers <quenzel@localhost>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${QUENZEL_BUILD_VERSION})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libquenzel1)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS "libopenblas0 | libopenblas0-pthread, libsleef3, libc6, libstdc++6")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libquenzel-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "libquenzel1 (= ${PROJECT_VERSION}-${QUENZEL_BUILD_VERSION})")
set(CPACK_DEBIAN_COMMAND_PACKAGE_NAME quenzel)
set(CPACK_DEBIAN_COMMAND_PACKAGE_DEPENDS "libquenzel1 (= ${PROJECT_VERSION}-${QUENZEL_BUILD_VERSION}), libc6, libstdc++6")
set(CPACK_COMPONENTS_ALL runtime development command)
if(TARGET quenzel-python)
  # The module is built for one interpreter version (its ABI tag).
  set(quenzel_python_version "${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR}")
  math(EXPR quenzel_python_next "${Python3_VERSION_MINOR} + 1")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-quenzel)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
    "libquenzel1 (= ${PROJECT_VERSION}-${QUENZEL_BUILD_VERSION}), python3 (>= ${quenzel_python_version}), python3 (<< ${Python3_VERSION_MAJOR}.${quenzel_python_next}), python3-numpy, libc6, libstdc++6")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SUGGESTS "python3-matplotlib, python3-distributed")
  list(APPEND CPACK_COMPONENTS_ALL python)
endif()
include(CPack)
