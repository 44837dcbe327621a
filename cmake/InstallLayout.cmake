# Where an installed Tessaline puts its parts (GNUInstallDirs, under any prefix):
#   bin/tessaline                                   the host program
#   LIBDIR/tessaline/libfmxhost.so.N                the host runtime (private to the program)
#   LIBDIR/tessaline/Tessaline.fmplugin/            the bundle
#   DOCDIR, MANDIR/man1, DATADIR/bash-completion    documentation and shell completion
# Every installed file finds the others by paths relative to its own folder ($ORIGIN),
# so the tree can be moved whole. This file only computes paths; it never installs.
set(CMAKE_INSTALL_DOCDIR "share/doc/tessaline" CACHE PATH "Documentation (DATAROOTDIR/doc/tessaline)")
include(GNUInstallDirs)

set(TESSALINE_INSTALL_PKGLIBDIR "${CMAKE_INSTALL_LIBDIR}/tessaline")
set(TESSALINE_INSTALL_BUNDLEDIR "${TESSALINE_INSTALL_PKGLIBDIR}/Tessaline.fmplugin")

# The same paths, relative to the folders that refer to them.
file(RELATIVE_PATH TESSALINE_BUNDLE_FROM_BINDIR "${CMAKE_INSTALL_FULL_BINDIR}"
     "${CMAKE_INSTALL_PREFIX}/${TESSALINE_INSTALL_BUNDLEDIR}")
file(RELATIVE_PATH TESSALINE_PKGLIBDIR_FROM_BINDIR "${CMAKE_INSTALL_FULL_BINDIR}"
     "${CMAKE_INSTALL_PREFIX}/${TESSALINE_INSTALL_PKGLIBDIR}")
