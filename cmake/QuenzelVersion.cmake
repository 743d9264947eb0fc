# The package's versions, one rule for every surface. The short version is
# the project's (project(Quenzel VERSION ...)); the build version is given
# as QUENZEL_BUILD_VERSION, or is the number of commits of the source tree,
# or 0 outside a git checkout. From them:
#   QUENZEL_DEBIAN_VERSION  "1.0-263", the library's (QZL_getVersionInfo)
#                           and the Debian packages' version;
#   QUENZEL_PYTHON_VERSION  "1.0.post263" (PEP 440; "1.0" for build 0), the
#                           Python package's (quenzel.__version__, its
#                           .dist-info, pip's).
# Included by the top-level CMakeLists.txt after project(). Run as a script
# (cmake -P cmake/QuenzelVersion.cmake), it prints QUENZEL_PYTHON_VERSION,
# for setup.py.
if(CMAKE_SCRIPT_MODE_FILE)
  get_filename_component(quenzel_version_source "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
  file(STRINGS "${quenzel_version_source}/CMakeLists.txt" quenzel_version_line
    REGEX "^  VERSION [0-9.]+$" LIMIT_COUNT 1)
  string(REGEX REPLACE "^  VERSION " "" quenzel_short_version "${quenzel_version_line}")
else()
  set(quenzel_version_source "${PROJECT_SOURCE_DIR}")
  set(quenzel_short_version "${PROJECT_VERSION}")
endif()
if(NOT quenzel_short_version MATCHES "^[0-9]+(\\.[0-9]+)*$")
  message(FATAL_ERROR "CMakeLists.txt names no project version")
endif()

if(NOT DEFINED QUENZEL_BUILD_VERSION)
  set(QUENZEL_BUILD_VERSION 0)
  find_package(Git QUIET)
  if(GIT_FOUND AND EXISTS "${quenzel_version_source}/.git")
    execute_process(
      COMMAND "${GIT_EXECUTABLE}" rev-list --count HEAD
      WORKING_DIRECTORY "${quenzel_version_source}"
      OUTPUT_VARIABLE quenzel_commit_count
      OUTPUT_STRIP_TRAILING_WHITESPACE
      ERROR_QUIET
      RESULT_VARIABLE quenzel_git_result)
    if(quenzel_git_result EQUAL 0 AND quenzel_commit_count MATCHES "^[0-9]+$")
      set(QUENZEL_BUILD_VERSION ${quenzel_commit_count})
    endif()
  endif()
endif()
if(NOT QUENZEL_BUILD_VERSION MATCHES "^[0-9]+$")
  message(FATAL_ERROR "QUENZEL_BUILD_VERSION '${QUENZEL_BUILD_VERSION}': expected a whole number")
endif()

set(QUENZEL_DEBIAN_VERSION "${quenzel_short_version}-${QUENZEL_BUILD_VERSION}")
if(QUENZEL_BUILD_VERSION EQUAL 0)
  set(QUENZEL_PYTHON_VERSION "${quenzel_short_version}")
else()
  set(QUENZEL_PYTHON_VERSION "${quenzel_short_version}.post${QUENZEL_BUILD_VERSION}")
endif()

if(CMAKE_SCRIPT_MODE_FILE)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E echo "${QUENZEL_PYTHON_VERSION}")
endif()
