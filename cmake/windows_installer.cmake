# The Windows installer, made by NSIS from packaging/windows/installer.nsi (not CPack's
# stock template, which makes a 32-bit installer for all users). Included by the Windows
# configuration. Gives zel_add_windows_installer() and, when the application is built, the
# target windows-installer:
#   cmake --build build-windows --target windows-installer
# which writes zel-connect-<version>-windows-x86_64-setup.exe in the build folder.
include_guard(GLOBAL)
find_program(ZEL_MAKENSIS makensis REQUIRED)
set(ZEL_INSTALLER_SCRIPT ${CMAKE_SOURCE_DIR}/packaging/windows/installer.nsi)

# zel_add_windows_installer(TARGET EXECUTABLE <program> RESOURCES <folder> OUTPUT <setup.exe>
#                           [LOADER <WebView2Loader.dll>] [ICON <file.ico>] [VERSION <x.y.z>]
#                           [DEPENDS <file or target>...] [ALL])
# Packs the program (installed as zel-connect.exe), the loader and the resource folder into
# an installer for the project's version, or the one given (the tests make an older one). The resource folder is read when the installer is
# made; DEPENDS names what makes it, so the installer is made again after it changes.
function(zel_add_windows_installer target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "ALL" "EXECUTABLE;RESOURCES;OUTPUT;LOADER;ICON;VERSION" "DEPENDS")
  foreach(required EXECUTABLE RESOURCES OUTPUT)
    if(NOT arg_${required})
      message(FATAL_ERROR "zel_add_windows_installer(${target}) needs ${required}")
    endif()
  endforeach()
  if(NOT arg_VERSION)
    set(arg_VERSION ${PROJECT_VERSION})
  endif()
  # makensis treats its warnings as errors (-WX), so that a slip in the script is not shipped.
  set(defines
    -DZEL_VERSION=${arg_VERSION}
    -DZEL_EXECUTABLE=${arg_EXECUTABLE}
    -DZEL_RESOURCES=${arg_RESOURCES}
    -DZEL_OUTFILE=${arg_OUTPUT})
  set(depends ${ZEL_INSTALLER_SCRIPT} ${arg_EXECUTABLE} ${arg_DEPENDS})
  if(arg_LOADER)
    list(APPEND defines -DZEL_LOADER=${arg_LOADER})
    list(APPEND depends ${arg_LOADER})
  endif()
  if(arg_ICON)
    list(APPEND defines -DZEL_ICON=${arg_ICON})
    list(APPEND depends ${arg_ICON})
  endif()
  add_custom_command(OUTPUT ${arg_OUTPUT}
    COMMAND ${ZEL_MAKENSIS} -V2 -WX ${defines} ${ZEL_INSTALLER_SCRIPT}
    DEPENDS ${depends}
    COMMENT "Making the installer ${arg_OUTPUT}"
    VERBATIM)
  set(all)
  if(arg_ALL)
    set(all ALL)
  endif()
  add_custom_target(${target} ${all} DEPENDS ${arg_OUTPUT})
endfunction()

# The application's installer, once the application is part of the build: so this file is
# included after src/.
if(TARGET zel-connect)
  include(${CMAKE_SOURCE_DIR}/cmake/webview2.cmake)
  # The resource folder as an installation holds it: the helper's installer script and the
  # key it checks packages with.
  set(zel_installer_resources ${CMAKE_BINARY_DIR}/resources)
  configure_file(${CMAKE_SOURCE_DIR}/resources/helper-bootstrap.mjs ${zel_installer_resources}/helper-bootstrap.mjs COPYONLY)
  configure_file(${CMAKE_SOURCE_DIR}/data/helper-package.pub.in ${zel_installer_resources}/helper-package.pub @ONLY)
  zel_add_windows_installer(windows-installer
    EXECUTABLE $<TARGET_FILE:zel-connect>
    RESOURCES ${zel_installer_resources}
    LOADER ${ZEL_WEBVIEW2_LOADER_DLL}
    OUTPUT ${CMAKE_BINARY_DIR}/zel-connect-${PROJECT_VERSION}-windows-x86_64-setup.exe
    DEPENDS zel-connect ${zel_installer_resources}/helper-bootstrap.mjs ${zel_installer_resources}/helper-package.pub)
endif()
