# `cpack` (in the build folder) makes a Debian package of what `cmake --install` puts
# in place, installed under /usr, stripped. Its hard dependencies are the shared
# libraries that dpkg-shlibdeps finds in the package's binaries; the desktop
# programs that only the open panel and the opening of documents run are
# recommended (keep them in step with the run-time list of scripts/install-deps.sh).
# `lintian --pedantic` finds nothing to say of it: scripts/test-all.sh checks.
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "tessaline")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Brakken")
set(CPACK_PACKAGE_CONTACT "${TESSALINE_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TESSALINE_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "file-system functions for a desktop database host, with their host program")
# Debian wraps nothing: every line of the description stays within 80 characters.
set(CPACK_PACKAGE_DESCRIPTION
    "Tessaline is a plug-in of 41 file-system functions: copy, move, rename and
delete files and folders; sizes, dates, listings and drives; an open panel;
opening documents; compression and password protection; a diagnostic log.
The tessaline program loads it and calls its functions from the command line,
from call scripts and in an interactive session.")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded at their first use rather than linked, so dpkg-shlibdeps cannot see
# them: libedit by the interactive session, libmount by the drive list,
# libarchive by the archive helper's expansion (3.2.1 brought the last call it makes).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libedit2 (>= 3.1-20180525-1), libmount1 (>= 2.33), libarchive13 (>= 3.2.1)")
# libfmxhost ships in the package itself.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "${CMAKE_LIBRARY_OUTPUT_DIRECTORY}")
# Run by the plug-in for the open panel (zenity) and for opening documents
# (gio with the table of document types it reads, else xdg-open, which needs
# file to tell a document's type). Without them those functions answer their
# error with what to install; everything else works.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "zenity, libglib2.0-bin, shared-mime-info, xdg-utils, file")
set(CPACK_PACKAGE_DIRECTORY "${CMAKE_BINARY_DIR}/package")
include(CPack)
