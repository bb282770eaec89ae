# Debian's standard hardening of what it ships, for every program and library built
# here: checked C library calls (fortify), stack protector, format strings that cannot
# be outside input, position-independent executables, and a relocation table that is
# read-only once the program has started (full RELRO with immediate binding).
#
# Only for ELF targets on Linux: a Windows cross build has its own linker and none of the
# RELRO or PIE options in this form.
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
  return()
endif()

include(CheckPIESupported)
check_pie_supported(LANGUAGES CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security)
# The checked calls need the optimiser, which a Debug build leaves off (the C library
# then warns at every file). A sanitizer build checks the same calls itself, and better.
# Any level the compiler or the environment already chose is replaced, not redefined.
if(NOT ZEL_SANITIZE)
  add_compile_options("$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
endif()
add_link_options(-Wl,-z,relro -Wl,-z,now)
