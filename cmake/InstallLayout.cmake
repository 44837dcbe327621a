# Where an installed Tessaline puts its parts (GNUInstallDirs, under any prefix):
#   bin/tessaline                                   the host program
#   LIBDIR/tessaline/runtime/libfmxhost.so.N        the host runtime (private to the program; a
#                                                   folder of its own, which no ldconfig call is for)
#   LIBDIR/tessaline/Tessaline.fmplugin/            the bundle
#   DOCDIR, MANDIR/man1, DATADIR/bash-completion    documentation (with the copyright file and the
#                                                   compressed changelog), the compressed man page
#                                                   and shell completion
# Every installed file finds the others by paths relative to its own folder ($ORIGIN),
# so the tree can be moved whole. This file only computes paths; it never installs.
set(CMAKE_INSTALL_DOCDIR "share/doc/tessaline" CACHE PATH "Documentation (DATAROOTDIR/doc/tessaline)")
include(GNUInstallDirs)

set(TESSALINE_INSTALL_PKGLIBDIR "${CMAKE_INSTALL_LIBDIR}/tessaline")
set(TESSALINE_INSTALL_BUNDLEDIR "${TESSALINE_INSTALL_PKGLIBDIR}/Tessaline.fmplugin")
set(TESSALINE_INSTALL_RUNTIMEDIR "${TESSALINE_INSTALL_PKGLIBDIR}/runtime")

# The same paths, relative to the folders that refer to them.
file(RELATIVE_PATH TESSALINE_BUNDLE_FROM_BINDIR "${CMAKE_INSTALL_FULL_BINDIR}"
     "${CMAKE_INSTALL_PREFIX}/${TESSALINE_INSTALL_BUNDLEDIR}")
file(RELATIVE_PATH TESSALINE_RUNTIMEDIR_FROM_BINDIR "${CMAKE_INSTALL_FULL_BINDIR}"
     "${CMAKE_INSTALL_PREFIX}/${TESSALINE_INSTALL_RUNTIMEDIR}")
