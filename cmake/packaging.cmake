# Installation and the Debian package.
#
# Everything a user gets is in the "runtime" component: the executable, its manual
# page and its bash completion. Tests, benchmarks and helper tools are never
# installed, and the package is built from this component only.

include(GNUInstallDirs)

set(TRICHROME_INSTALL_COMPONENT runtime)

install(TARGETS trichrome
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        COMPONENT ${TRICHROME_INSTALL_COMPONENT})

# The manual page gets the project version, then is installed compressed, as
# man-db expects it. gzip -n keeps the file name and time out of the archive so
# that builds are reproducible.
find_program(GZIP_EXECUTABLE gzip REQUIRED)
set(TRICHROME_MANPAGE ${PROJECT_BINARY_DIR}/man/trichrome.1)
set(TRICHROME_MANPAGE_GZ ${PROJECT_BINARY_DIR}/man/trichrome.1.gz)
configure_file(${PROJECT_SOURCE_DIR}/docs/trichrome.1 ${TRICHROME_MANPAGE} @ONLY)
add_custom_command(
  OUTPUT ${TRICHROME_MANPAGE_GZ}
  COMMAND ${GZIP_EXECUTABLE} -9 -n -c ${TRICHROME_MANPAGE} > ${TRICHROME_MANPAGE_GZ}
  DEPENDS ${TRICHROME_MANPAGE}
  COMMENT "Compressing the manual page"
  VERBATIM)
add_custom_target(trichrome_manpage ALL DEPENDS ${TRICHROME_MANPAGE_GZ})
install(FILES ${TRICHROME_MANPAGE_GZ}
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
        COMPONENT ${TRICHROME_INSTALL_COMPONENT})

# bash-completion loads completions on demand from this directory, named after the
# command they complete.
install(FILES ${PROJECT_SOURCE_DIR}/tools/completion/trichrome.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME trichrome
        COMPONENT ${TRICHROME_INSTALL_COMPONENT})

# The Debian package: `cpack -G DEB` in the build directory.
set(CPACK_PACKAGE_NAME trichrome)
set(CPACK_PACKAGE_VENDOR "trichrome developers")
set(CPACK_PACKAGE_CONTACT "trichrome developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "command-line BMP filters and colour-separation plate alignment")
set(CPACK_PACKAGE_DESCRIPTION
    "trichrome reads one BMP image, applies one operation chosen on the command
line and writes the result as a 24-bit BMP image: Gaussian blur (full or
separable), Sobel derivatives, unsharp masking, convolution with a kernel typed
on the command line, gray-world colour balance, autocontrast, bilinear resizing,
Canny edge detection, and the alignment of a scanned three-plate
colour-separation photograph into one colour picture.")
set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES ON)
# Only the runtime component goes into the package, whatever else has install rules.
set(CPACK_INSTALL_CMAKE_PROJECTS
    "${PROJECT_BINARY_DIR};${PROJECT_NAME};${TRICHROME_INSTALL_COMPONENT};/")

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "trichrome developers")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Dependencies are computed from the executable's shared libraries (dpkg-shlibdeps);
# without dpkg-dev the package falls back to the C and C++ runtimes.
find_program(DPKG_SHLIBDEPS_EXECUTABLE dpkg-shlibdeps)
if(DPKG_SHLIBDEPS_EXECUTABLE)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
endif()

include(CPack)
