# The installer under wine (installer.sh): an older and a newer installer made by the
# project's own installer script around a stand-in app, installed, updated and uninstalled
# in a private prefix. Included by tests/wine.cmake.
include(${CMAKE_SOURCE_DIR}/cmake/webview2.cmake)
include(${CMAKE_SOURCE_DIR}/cmake/windows_installer.cmake)

# Two builds of the stand-in, told apart by the generation they record.
foreach(generation 1 2)
  add_executable(zel_installer_standin_${generation} windows/installer_standin.cpp)
  target_compile_definitions(zel_installer_standin_${generation} PRIVATE ZEL_STANDIN_GENERATION=${generation})
  target_compile_options(zel_installer_standin_${generation} PRIVATE -municode)
  target_link_options(zel_installer_standin_${generation} PRIVATE -municode)
endforeach()

set(zel_standin_resources ${CMAKE_CURRENT_SOURCE_DIR}/windows/installer-resources)
set(zel_standin_old_version 0.0.1)
file(GLOB zel_standin_old_files CONFIGURE_DEPENDS ${zel_standin_resources}/old/*)
file(GLOB zel_standin_new_files CONFIGURE_DEPENDS ${zel_standin_resources}/new/*)
set(zel_standin_old_setup ${CMAKE_CURRENT_BINARY_DIR}/zel-connect-${zel_standin_old_version}-standin-setup.exe)
set(zel_standin_new_setup ${CMAKE_CURRENT_BINARY_DIR}/zel-connect-${PROJECT_VERSION}-standin-setup.exe)
# The older one ships no loader, so the update is seen adding it.
zel_add_windows_installer(zel_installer_standin_old_setup ALL
  EXECUTABLE $<TARGET_FILE:zel_installer_standin_1>
  RESOURCES ${zel_standin_resources}/old
  VERSION ${zel_standin_old_version}
  OUTPUT ${zel_standin_old_setup}
  DEPENDS zel_installer_standin_1 ${zel_standin_old_files})
zel_add_windows_installer(zel_installer_standin_new_setup ALL
  EXECUTABLE $<TARGET_FILE:zel_installer_standin_2>
  RESOURCES ${zel_standin_resources}/new
  LOADER ${ZEL_WEBVIEW2_LOADER_DLL}
  OUTPUT ${zel_standin_new_setup}
  DEPENDS zel_installer_standin_2 ${zel_standin_new_files})

# The passive run shows its progress, so the test has a display of its own.
add_test(NAME wine.installer
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/with-display.sh ${CMAKE_CURRENT_SOURCE_DIR}/windows/installer.sh
    ${zel_standin_old_setup} ${zel_standin_old_version} ${zel_standin_resources}/old
    ${zel_standin_new_setup} ${PROJECT_VERSION} ${zel_standin_resources}/new)
set_tests_properties(wine.installer PROPERTIES LABELS wine TIMEOUT 600)
