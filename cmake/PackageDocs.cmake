# The documents a Debian package carries besides README and the rest: the
# copyright file, the changelog and the man page, the last two compressed as
# Debian ships them (gzip -9n: no name, no time, the same bytes on every build).
# Only build rules live here; Install.cmake puts the results in place.
set(TESSALINE_PACKAGE_MAINTAINER "Brakken Tessaline team <tessaline@brakken.example>"
    CACHE STRING "The Debian package's maintainer, as Name <address>")
set(package_docs "${CMAKE_BINARY_DIR}/package-docs")
configure_file("${PROJECT_SOURCE_DIR}/packaging/copyright" "${package_docs}/copyright" @ONLY)
configure_file("${PROJECT_SOURCE_DIR}/packaging/changelog" "${package_docs}/changelog" @ONLY)
find_program(TESSALINE_GZIP gzip REQUIRED)
add_custom_command(OUTPUT "${package_docs}/changelog.gz"
  COMMAND "${TESSALINE_GZIP}" -9nkf "${package_docs}/changelog"
  DEPENDS "${package_docs}/changelog"
  COMMENT "Compressing the changelog")
add_custom_command(OUTPUT "${package_docs}/tessaline.1.gz"
  COMMAND ${CMAKE_COMMAND} -E copy "${PROJECT_SOURCE_DIR}/docs/tessaline.1" "${package_docs}/tessaline.1"
  COMMAND "${TESSALINE_GZIP}" -9nf "${package_docs}/tessaline.1"
  DEPENDS "${PROJECT_SOURCE_DIR}/docs/tessaline.1"
  COMMENT "Compressing the man page")
add_custom_target(package_docs ALL DEPENDS "${package_docs}/changelog.gz" "${package_docs}/tessaline.1.gz")
set(TESSALINE_PACKAGE_DOCS_DIR "${package_docs}")
