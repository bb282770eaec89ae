# Runs in CPack before the .deb is made: Debian keeps manual pages compressed (gzip -9,
# without a name or time stamp, so the package's bytes do not change from run to run).
file(GLOB_RECURSE pages "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/share/man/*.1")
foreach(page IN LISTS pages)
  execute_process(COMMAND gzip -n -9 -f "${page}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "cannot compress ${page}")
  endif()
endforeach()
