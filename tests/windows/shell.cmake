# The Win32 shell backend under wine (shell.sh): the tray icon in wine's notification area
# and its menu, the update question, the hand-over from a later start, and the start
# without a WebView2 runtime, each through a small program on the backend (shell_probe.cpp).
# Included by tests/wine.cmake.
include(${CMAKE_SOURCE_DIR}/cmake/windows_application.cmake)

add_executable(zel_shell_probe windows/shell_probe.cpp)
# zel_app for the application's own tray menu (app/tray.hpp), which the probe shows.
target_link_libraries(zel_shell_probe PRIVATE zel_update zel_app)
zel_windows_application_resources(zel_shell_probe)
# The loader is found beside the program, as in an installation.
add_custom_command(TARGET zel_shell_probe POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${ZEL_WEBVIEW2_LOADER_DLL} $<TARGET_FILE_DIR:zel_shell_probe>
  VERBATIM)

# The dialogs and the notification area need a display (tests/with-display.sh gives one).
add_test(NAME wine.shell
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/with-display.sh ${CMAKE_CURRENT_SOURCE_DIR}/windows/shell.sh
    $<TARGET_FILE:zel_shell_probe> $<TARGET_FILE:zel-connect>)
# Alone: it clicks on its screen, and tests/with-display.sh, started for two tests at the
# same moment, can hand both the same free display number, whose windows would then take
# each other's clicks (seen with wine.installer's progress window).
set_tests_properties(wine.shell PROPERTIES LABELS wine TIMEOUT 600 RUN_SERIAL TRUE)
