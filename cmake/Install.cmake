# What `cmake --install` puts where (see InstallLayout.cmake), and the relative
# RUNPATHs that let the installed program, runtime and bundle find one another.
# Only install rules live here; the targets are defined where their sources are.

# The runtime's SONAME carries its major version: libfmxhost.so.5.
set_target_properties(fmxhost PROPERTIES VERSION "${PROJECT_VERSION}" SOVERSION "${PROJECT_VERSION_MAJOR}")

# The installed copies look for libfmxhost in LIBDIR/tessaline/runtime, relative
# to themselves; the build tree's copies in the build's lib folder. CMake would
# make room for the longer installed RUNPATH by padding the build tree's with
# empty entries, which the loader reads as the current folder: every library
# was looked for there (twenty failed opens each) and one found there loaded.
# So the build tree's RUNPATH is padded with slashes instead (the same folder
# to the loader), and the installed copy's RUNPATH is set once it is in place.
function(tessaline_relative_runpath target destination file_name installed_runpath)
  set(build_runpath "${CMAKE_LIBRARY_OUTPUT_DIRECTORY}")
  string(LENGTH "${installed_runpath}" needed)
  string(LENGTH "${build_runpath}" length)
  while(length LESS needed)
    string(APPEND build_runpath "/")
    math(EXPR length "${length} + 1")
  endwhile()
  set_target_properties(${target} PROPERTIES BUILD_WITH_INSTALL_RPATH ON INSTALL_RPATH "${build_runpath}")
  install(CODE "
    set(installed \"${destination}/${file_name}\")
    if(NOT IS_ABSOLUTE \"\${installed}\")
      set(installed \"\${CMAKE_INSTALL_PREFIX}/\${installed}\")
    endif()
    file(RPATH_SET FILE \"\$ENV{DESTDIR}\${installed}\" NEW_RPATH \"${installed_runpath}\")")
endfunction()

install(TARGETS tessaline RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
tessaline_relative_runpath(tessaline "${CMAKE_INSTALL_BINDIR}" tessaline "$ORIGIN/${TESSALINE_RUNTIMEDIR_FROM_BINDIR}")
# The runtime is private to the program and its plug-ins: no development link, no headers.
install(TARGETS fmxhost LIBRARY DESTINATION "${TESSALINE_INSTALL_RUNTIMEDIR}" NAMELINK_SKIP)

install(TARGETS TessalinePlugin LIBRARY DESTINATION "${TESSALINE_INSTALL_BUNDLEDIR}/Contents/Linux")
# Tessaline.fmplugin/Contents/Linux/ -> LIBDIR/tessaline/runtime
tessaline_relative_runpath(TessalinePlugin "${TESSALINE_INSTALL_BUNDLEDIR}/Contents/Linux" Tessaline.so
                           "$ORIGIN/../../../runtime")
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
