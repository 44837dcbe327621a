# `cpack` (in the build folder) makes a Debian package of what `cmake --install` puts
# in place, installed under /usr. Its dependencies are the run-time ones only: the
# shared libraries that dpkg-shlibdeps finds in the package's binaries, and the
# programs that the plug-in runs (keep them in step with the run-time list of
# scripts/install-deps.sh).
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "tessaline")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Brakken")
set(CPACK_PACKAGE_CONTACT "Tessaline developers <tessaline@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "file-system functions for a desktop database host, with their host program")
set(CPACK_PACKAGE_DESCRIPTION
    "Tessaline is a plug-in of 41 file-system functions (copy, move, rename and delete files and folders; sizes,
dates, listings and drives; an open panel; opening documents; compression and password protection; a diagnostic
log) with the tessaline program that loads it and calls its functions from the command line, from call scripts
and in an interactive session.")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libfmxhost ships in the package itself.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "${CMAKE_LIBRARY_OUTPUT_DIRECTORY}")
# Run by the plug-in: zenity (open panel), xdg-utils and file (opening documents), gio and the document
# types it reads (opening documents where a desktop session answers).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "zenity, xdg-utils, file, libglib2.0-bin, shared-mime-info")
set(CPACK_PACKAGE_DIRECTORY "${CMAKE_BINARY_DIR}/package")
include(CPack)
