# Installation and the Debian package.
#
# Everything a user gets is in the "runtime" component: the executable, its manual
# page and its bash completion, and with TRICHROME_PYTHON the Python module and the
# Dask recipe (python/CMakeLists.txt). Tests, benchmarks and helper tools are never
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

# The batch script: a folder of scans aligned with GNU parallel (docs/batch.md).
install(PROGRAMS ${PROJECT_SOURCE_DIR}/tools/align_folder.sh
        DESTINATION ${CMAKE_INSTALL_BINDIR}
        RENAME trichrome-align-folder
        COMPONENT ${TRICHROME_INSTALL_COMPONENT})

# bash-completion loads completions on demand from this directory, named after the
# command they complete.
install(FILES ${PROJECT_SOURCE_DIR}/tools/completion/trichrome.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME trichrome
        COMPONENT ${TRICHROME_INSTALL_COMPONENT})

# Installing or packaging builds only what is installed, never the whole tree.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(TRICHROME_MAINTAINER
    "trichrome developers <maintainers@users.noreply.c-seed-64635140.example>")
set(TRICHROME_DEBIAN_RELEASE 1)
set(TRICHROME_DEBIAN_VERSION ${PROJECT_VERSION}-${TRICHROME_DEBIAN_RELEASE})

# What Debian asks of every package beside the program: the licence in machine-readable
# form and the changelog, in /usr/share/doc/<package>, and lintian's overrides. They go
# into the package only (the "debian" component), not into `make install`.
set(TRICHROME_DEBIAN_DOC ${PROJECT_BINARY_DIR}/debian)
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/copyright.in ${TRICHROME_DEBIAN_DOC}/copyright
               @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in ${TRICHROME_DEBIAN_DOC}/changelog
               @ONLY)
execute_process(
  COMMAND ${GZIP_EXECUTABLE} -9 -n -c ${TRICHROME_DEBIAN_DOC}/changelog
  OUTPUT_FILE ${TRICHROME_DEBIAN_DOC}/changelog.Debian.gz COMMAND_ERROR_IS_FATAL ANY)
install(FILES ${TRICHROME_DEBIAN_DOC}/copyright ${TRICHROME_DEBIAN_DOC}/changelog.Debian.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/trichrome
        COMPONENT debian)
# lintian's remarks that do not apply, each with its reason.
install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME trichrome
        COMPONENT debian)

# The Debian package: `cpack -G DEB` in the build directory.
set(CPACK_PACKAGE_NAME trichrome)
set(CPACK_PACKAGE_VENDOR "trichrome developers")
set(CPACK_PACKAGE_CONTACT ${TRICHROME_MAINTAINER})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "image filters and colour-separation plate alignment")
set(CPACK_PACKAGE_DESCRIPTION
    "trichrome reads one image, applies one operation chosen on the command
line and writes the result as a BMP, PNG, TIFF or JPEG image: Gaussian blur
(full or separable), Sobel derivatives, unsharp masking, convolution with a
kernel typed on the command line, gray-world colour balance, autocontrast,
bilinear resizing, Canny edge detection, and the alignment of a scanned
three-plate colour-separation photograph into one colour picture.
trichrome-align-folder aligns a folder of scans on all cores with GNU parallel.")
if(TRICHROME_PYTHON)
  string(APPEND CPACK_PACKAGE_DESCRIPTION "
The Python module trichrome gives the same operations on NumPy arrays;
trichrome-align-dask aligns a folder of scans on a Dask cluster.")
endif()
set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES ON)
# The package holds the runtime component and Debian's documents, whatever else has
# install rules.
set(CPACK_INSTALL_CMAKE_PROJECTS
    "${PROJECT_BINARY_DIR};${PROJECT_NAME};${TRICHROME_INSTALL_COMPONENT};/"
    "${PROJECT_BINARY_DIR};${PROJECT_NAME};debian;/")

set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${TRICHROME_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${TRICHROME_DEBIAN_RELEASE})
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Dependencies, the image libraries included, come from the executable's shared
# libraries (dpkg-shlibdeps, from dpkg-dev, which `make package` installs).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# trichrome-align-folder runs its jobs with GNU parallel.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS parallel)
if(TRICHROME_PYTHON)
  # The module is built for one version of Debian's python3 and needs NumPy; Dask serves
  # its recipe (trichrome-align-dask) alone.
  math(EXPR TRICHROME_PYTHON_NEXT_MINOR "${Python_VERSION_MINOR} + 1")
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
      "python3 (>= ${Python_VERSION_MAJOR}.${Python_VERSION_MINOR}~), python3 (<< ${Python_VERSION_MAJOR}.${TRICHROME_PYTHON_NEXT_MINOR}), python3-numpy")
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS "python3-dask, python3-distributed")
endif()

include(CPack)
