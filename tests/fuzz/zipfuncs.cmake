# Fuzz targets of the archive helper (tools/zipfuncs), included from
# tests/fuzz/CMakeLists.txt after tessaline_fuzz_target is defined.
# The "decrypt" verb on arbitrary bytes, with the right and a wrong password.
tessaline_fuzz_target(zipfuncs_age_reader SOURCES "${CMAKE_CURRENT_LIST_DIR}/ZipFuncsAgeReaderFuzz.cpp"
                      LIBRARIES zipfuncs_core)
# "unzip" and "unzipdecrypt" of arbitrary bytes: nothing written outside the destination.
tessaline_fuzz_target(zipfuncs_zip_expand SOURCES "${CMAKE_CURRENT_LIST_DIR}/ZipFuncsZipExpandFuzz.cpp"
                      LIBRARIES zipfuncs_core)
# The splitter of the script argument.
tessaline_fuzz_target(zipfuncs_request SOURCES "${CMAKE_CURRENT_LIST_DIR}/ZipFuncsRequestFuzz.cpp"
                      LIBRARIES zipfuncs_core)
