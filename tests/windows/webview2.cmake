# The WebView2 SDK restored by the project (cmake/webview2.cmake): a program that includes
# its header, links its loader and asks for the runtime; under wine, which has none, it must
# say so. The application's start without a runtime rests on this answer. Included by
# tests/wine.cmake.
include(${CMAKE_SOURCE_DIR}/cmake/webview2.cmake)

add_executable(zel_webview2_probe windows/webview2_probe.cpp)
target_link_libraries(zel_webview2_probe PRIVATE ZEL::WebView2)
# The loader is found beside the program, as in an installation.
add_custom_command(TARGET zel_webview2_probe POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${ZEL_WEBVIEW2_LOADER_DLL} $<TARGET_FILE_DIR:zel_webview2_probe>
  VERBATIM)
add_test(NAME wine.webview2_without_runtime COMMAND zel_webview2_probe)
set_tests_properties(wine.webview2_without_runtime PROPERTIES LABELS wine TIMEOUT 120
  PASS_REGULAR_EXPRESSION "^no WebView2 runtime\n")
