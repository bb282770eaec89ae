# The WebView2 SDK for the Windows build: the header and the 64-bit loader from the NuGet
# package that scripts/webview2-sdk.sh restores into the cache outside the clone (it runs
# at every configure and returns at once when the package is there). Gives:
#   ZEL::WebView2            an imported library: the header's folder, and the loader's
#                            import library to link; the program then needs
#   ZEL_WEBVIEW2_LOADER_DLL  WebView2Loader.dll beside it, which the installer ships.
# The package also has a static loader, but its object files define the interface
# identifiers that the header already defines in every file that includes it under
# mingw-w64, so linking it fails with "multiple definition of IID_ICoreWebView2"; the
# loader is used as a DLL instead.
include_guard(GLOBAL)
set(ZEL_WEBVIEW2_PACKAGE "" CACHE PATH
  "Folder of the restored Microsoft.Web.WebView2 package; empty to restore it with scripts/webview2-sdk.sh")
set(zel_webview2_package "${ZEL_WEBVIEW2_PACKAGE}")
if(NOT zel_webview2_package)
  execute_process(COMMAND sh ${CMAKE_SOURCE_DIR}/scripts/webview2-sdk.sh
    OUTPUT_VARIABLE zel_webview2_package ERROR_VARIABLE zel_webview2_error
    RESULT_VARIABLE zel_webview2_result OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT zel_webview2_result EQUAL 0)
    message(FATAL_ERROR "The WebView2 SDK could not be restored:\n${zel_webview2_error}")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/packaging/windows/webview2.proj)
endif()

set(zel_webview2_native ${zel_webview2_package}/build/native)
set(ZEL_WEBVIEW2_LOADER_DLL ${zel_webview2_native}/x64/WebView2Loader.dll)
foreach(file include/WebView2.h x64/WebView2Loader.dll x64/WebView2Loader.dll.lib)
  if(NOT EXISTS ${zel_webview2_native}/${file})
    message(FATAL_ERROR "The WebView2 SDK in ${zel_webview2_package} has no build/native/${file}")
  endif()
endforeach()

# The header includes "EventToken.h"; mingw-w64 has it, spelt in lower case, which a
# case-sensitive file system does not find under the other spelling.
set(zel_webview2_shim ${CMAKE_BINARY_DIR}/generated/webview2)
file(CONFIGURE OUTPUT ${zel_webview2_shim}/EventToken.h
  CONTENT "// Written by cmake/webview2.cmake: mingw-w64 spells the header in lower case.\n#include <eventtoken.h>\n")

if(NOT TARGET ZEL::WebView2)
  add_library(ZEL::WebView2 SHARED IMPORTED)
  set_target_properties(ZEL::WebView2 PROPERTIES
    IMPORTED_LOCATION ${ZEL_WEBVIEW2_LOADER_DLL}
    IMPORTED_IMPLIB ${zel_webview2_native}/x64/WebView2Loader.dll.lib
    INTERFACE_INCLUDE_DIRECTORIES "${zel_webview2_native}/include;${zel_webview2_shim}")
endif()
