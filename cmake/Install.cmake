# What `cmake --install` puts where (see InstallLayout.cmake), and the relative
# RUNPATHs that let the installed program, runtime and bundle find one another.
# Only install rules live here; the targets are defined where their sources are.

# The runtime's SONAME carries its major version: libfmxhost.so.5.
set_target_properties(fmxhost PROPERTIES VERSION "${PROJECT_VERSION}" SOVERSION "${PROJECT_VERSION_MAJOR}")

# The installed copies look for libfmxhost in LIBDIR/tessaline/runtime, relative to themselves.
set_target_properties(tessaline PROPERTIES INSTALL_RPATH "$ORIGIN/${TESSALINE_RUNTIMEDIR_FROM_BINDIR}")
# Tessaline.fmplugin/Contents/Linux/ -> LIBDIR/tessaline/runtime
set_target_properties(TessalinePlugin PROPERTIES INSTALL_RPATH "$ORIGIN/../../../runtime")

install(TARGETS tessaline RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
# The runtime is private to the program and its plug-ins: no development link, no headers.
install(TARGETS fmxhost LIBRARY DESTINATION "${TESSALINE_INSTALL_RUNTIMEDIR}" NAMELINK_SKIP)

install(TARGETS TessalinePlugin LIBRARY DESTINATION "${TESSALINE_INSTALL_BUNDLEDIR}/Contents/Linux")
install(FILES "${PROJECT_SOURCE_DIR}/resources/en.lproj/ZORVTessaline.strings"
        DESTINATION "${TESSALINE_INSTALL_BUNDLEDIR}/Contents/Resources/en.lproj")
install(FILES "${PROJECT_SOURCE_DIR}/resources/de.lproj/ZORVTessaline.strings"
        DESTINATION "${TESSALINE_INSTALL_BUNDLEDIR}/Contents/Resources/de.lproj")
install(PROGRAMS "${PROJECT_SOURCE_DIR}/resources/ZipFuncs.sh"
        DESTINATION "${TESSALINE_INSTALL_BUNDLEDIR}/Contents/Resources")
install(TARGETS zipfuncs-helper RUNTIME DESTINATION "${TESSALINE_INSTALL_BUNDLEDIR}/Contents/Resources")

install(FILES README.md docs/functions.md docs/errors.md docs/host.md docs/archive.md
        DESTINATION "${CMAKE_INSTALL_DOCDIR}")
install(FILES examples/tour.tsl DESTINATION "${CMAKE_INSTALL_DOCDIR}/examples")
install(FILES "${TESSALINE_PACKAGE_DOCS_DIR}/copyright" "${TESSALINE_PACKAGE_DOCS_DIR}/changelog.gz"
        DESTINATION "${CMAKE_INSTALL_DOCDIR}")
install(FILES "${TESSALINE_PACKAGE_DOCS_DIR}/tessaline.1.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
install(FILES packaging/tessaline.bash-completion DESTINATION "${CMAKE_INSTALL_DATADIR}/bash-completion/completions"
        RENAME tessaline)
