# The hardening of what ships, in every release build (Release, RelWithDebInfo, MinSizeRel), as
# Debian builds its packages: checked buffer calls (_FORTIFY_SOURCE=2, which
# needs the optimiser), a stack protector on every function that keeps an array
# or takes an address, a read-only relocation table bound at start (-z relro
# -z now); position-independent executables in every build. The fuzz build
# stays as it is: the sanitizers watch the same calls themselves.
include(CheckPIESupported)
check_pie_supported()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

if(NOT TESSALINE_FUZZ)
  set(release_configs "$<CONFIG:Release,RelWithDebInfo,MinSizeRel>")
  # -U first: a compiler that defines another level by itself would otherwise warn.
  add_compile_options("$<${release_configs}:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2;-fstack-protector-strong>")
  add_link_options("$<${release_configs}:LINKER:-z,relro;LINKER:-z,now>")
endif()
