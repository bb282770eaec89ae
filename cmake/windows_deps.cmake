# The libraries of the Windows build: the prefix made by scripts/windows-deps.sh (curl,
# libsodium, GoogleTest, and Debian's Asio and nlohmann-json headers) and Debian's own
# Windows zlib (libz-mingw-w64-dev). Nothing of the build machine's own libraries is looked
# at: the toolchain file limits every search to these prefixes.
set(zel_deps_default "$ENV{XDG_CACHE_HOME}")
if(NOT zel_deps_default)
  set(zel_deps_default "$ENV{HOME}/.cache")
endif()
set(ZEL_WINDOWS_DEPS "${zel_deps_default}/zel-connect/windows-deps/current" CACHE PATH
  "Prefix of the Windows dependencies made by scripts/windows-deps.sh")
if(NOT EXISTS "${ZEL_WINDOWS_DEPS}/.complete")
  message(FATAL_ERROR "No Windows dependencies in ${ZEL_WINDOWS_DEPS}: run scripts/windows-deps.sh "
                      "and configure with -DZEL_WINDOWS_DEPS=<the folder it prints>")
endif()
# The folder itself, not the "current" link that a later run of the script moves on, so a
# build tree keeps the libraries it was configured with.
file(REAL_PATH "${ZEL_WINDOWS_DEPS}" zel_windows_deps)
message(STATUS "Windows dependencies: ${zel_windows_deps}")
list(APPEND CMAKE_FIND_ROOT_PATH "${zel_windows_deps}")
# A build tree configured before with another folder (new source versions make a new one)
# would keep what it found there: pkg-config's results and the packages' folders are cache
# entries that are looked for only once. They are looked for again in the new folder.
if(DEFINED CACHE{ZEL_WINDOWS_DEPS_FOUND} AND NOT ZEL_WINDOWS_DEPS_FOUND STREQUAL zel_windows_deps)
  message(STATUS "Windows dependencies changed from ${ZEL_WINDOWS_DEPS_FOUND}: looking for them again")
  unset(__pkg_config_checked_CURL CACHE)
  unset(__pkg_config_checked_SODIUM CACHE)
  unset(nlohmann_json_DIR CACHE)
  unset(GTest_DIR CACHE)
endif()
set(ZEL_WINDOWS_DEPS_FOUND "${zel_windows_deps}" CACHE INTERNAL "The Windows dependencies' folder found last")

# pkg-config reads the prefix's files alone.
set(ENV{PKG_CONFIG_LIBDIR} "${zel_windows_deps}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
find_package(PkgConfig REQUIRED)

# A static library's users need the libraries it uses itself ("Libs.private") and, for
# curl, the define that says it is static; pkg-config gives both with --static, which
# CMake's imported targets do not use. So the targets are made from the static results.
function(zel_static_pkg name module)
  pkg_check_modules(${name} REQUIRED ${module})
  add_library(PkgConfig::${name} INTERFACE IMPORTED)
  set_target_properties(PkgConfig::${name} PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${${name}_STATIC_INCLUDE_DIRS}"
    INTERFACE_COMPILE_OPTIONS "${${name}_STATIC_CFLAGS_OTHER}"
    INTERFACE_LINK_DIRECTORIES "${${name}_STATIC_LIBRARY_DIRS}"
    INTERFACE_LINK_LIBRARIES "${${name}_STATIC_LIBRARIES}")
endfunction()

if(NOT ZEL_PLATFORM_ONLY)
  zel_static_pkg(CURL libcurl)
  zel_static_pkg(SODIUM libsodium)
  set(ZLIB_USE_STATIC_LIBS ON)
  find_package(ZLIB REQUIRED)
  find_package(nlohmann_json 3.10 REQUIRED)
endif()
