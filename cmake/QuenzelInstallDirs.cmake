# Installation directories, decided before any target exists.
#
# On a multiarch system (Debian and its derivatives) the library goes into
# lib/<triplet> under every prefix, not only under /usr as GNUInstallDirs
# alone would do: the Debian packages and an installation into /opt then
# have one layout, and the prefix is free until `cmake --install --prefix`.
if(PROJECT_IS_TOP_LEVEL AND CMAKE_LIBRARY_ARCHITECTURE AND NOT DEFINED CMAKE_INSTALL_LIBDIR)
  set(CMAKE_INSTALL_LIBDIR "lib/${CMAKE_LIBRARY_ARCHITECTURE}" CACHE PATH
    "Object code libraries (LIBDIR)")
endif()
include(GNUInstallDirs)

# Installed programs find the library relative to themselves, so that an
# installation works under any prefix and after DESTDIR staging without
# LD_LIBRARY_PATH. The build tree keeps its absolute run paths.
file(RELATIVE_PATH quenzel_bin_to_lib "/${CMAKE_INSTALL_BINDIR}" "/${CMAKE_INSTALL_LIBDIR}")
set(QUENZEL_PROGRAM_INSTALL_RPATH "$ORIGIN/${quenzel_bin_to_lib}")

# Under the system prefix /usr the installation takes the Debian layout that
# the packages need: no run paths (the library lies in a directory the
# loader searches), Python modules in lib/python3/dist-packages, and a
# pkg-config file with the literal prefix, which pkg-config recognises as
# the system's. cpack installs with the prefix /usr, so the packages get
# this layout; every other prefix keeps the relocatable one. Decided at
# install time, since `cmake --install --prefix` chooses the prefix then.
if(QUENZEL_INSTALL)
  install(CODE [[
    string(REGEX REPLACE "(.)/+$" "\\1" quenzel_prefix "${CMAKE_INSTALL_PREFIX}")
    if(quenzel_prefix STREQUAL "/usr")
      set(quenzel_system_prefix TRUE)
    else()
      set(quenzel_system_prefix FALSE)
    endif()
  ]] ALL_COMPONENTS)
endif()

# Installs the code that removes the run path of an installed program or
# module under the system prefix. `file` is relative to the prefix and may
# hold install-time variables and generator expressions.
function(quenzel_install_system_run_path file component)
  set(path "\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${file}")
  install(CODE "
    if(quenzel_system_prefix AND EXISTS \"${path}\")
      file(RPATH_REMOVE FILE \"${path}\")
    endif()" COMPONENT ${component})
endfunction()
