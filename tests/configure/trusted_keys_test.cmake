# Configures the project in scratch folders (configure only, no build) and checks which
# configurations may trust the development key.
#   cmake -DSOURCE=<project> -DSCRATCH=<folder> -P trusted_keys_test.cmake
cmake_minimum_required(VERSION 3.25)

set(dev_key "RWQWQg22GpBw8jFHiYi8viRS1BLqUCARUB+vrR5DiaxGZBQpGUAh5xWD")
file(STRINGS ${SOURCE}/tests/fixtures/helper-package/keys/other.pub other_key REGEX "^RW")
set(not_set "ZEL_HELPER_PUBLIC_KEY is not set\\. Give the minisign public key that helper packages are verified with as -DZEL_HELPER_PUBLIC_KEY=<base64 line>, or configure with -DZEL_DEVELOPMENT_KEYS=ON")
set(is_dev "ZEL_HELPER_PUBLIC_KEY is the development key\\.")
# The update key is the base64 text of a whole public-key file (tests/fixtures/update/keys).
set(update_dev_key "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgQjQxNEQyMzg3QkU3MTM5QwpSV1NjRStkN09OSVV0QnJGeitjUWJJNERqWUhBSGRIdC9jb3lMS1JHOUpSUEI3WDRQUElaZG5BQgo=")
set(update_other_key "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgRkQwQ0VFOEM0QTRDRUQ1QwpSV1JjN1V4S2pPNE0vZk5wMy9ISkxRRC9NZENwWEN5N3dWeldUQjJZOUJIMCt4VzErSmdMRUR5NAo=")
set(update_not_set "ZEL_UPDATE_PUBLIC_KEY is not set\\.")
set(update_is_dev "ZEL_UPDATE_PUBLIC_KEY is the development key\\.")

# name | build type | further arguments (comma-separated) | expected: "ok <key>" or a pattern the error shows
set(cases
  "no key, Release|Release||${not_set}"
  "no key, None|None||${not_set}"
  "no key, RelWithDebInfo|RelWithDebInfo||${not_set}"
  "no key, Debug|Debug||${not_set}"
  "development key named without asking for it|None|-DZEL_HELPER_PUBLIC_KEY=${dev_key}|${is_dev}"
  "development keys asked for, None|None|-DZEL_DEVELOPMENT_KEYS=ON|ok ${dev_key}"
  "development keys asked for, Release|Release|-DZEL_DEVELOPMENT_KEYS=ON|ok ${dev_key}"
  "a real key, None|None|-DZEL_HELPER_PUBLIC_KEY=${other_key},-DZEL_UPDATE_PUBLIC_KEY=${update_other_key}|ok ${other_key}"
  "a real key wins over the development one|Debug|-DZEL_HELPER_PUBLIC_KEY=${other_key},-DZEL_DEVELOPMENT_KEYS=ON|ok ${other_key}"
  "a real helper key without an update key, Release|Release|-DZEL_HELPER_PUBLIC_KEY=${other_key}|${update_not_set}"
  "the development update key named without asking for it|Release|-DZEL_HELPER_PUBLIC_KEY=${other_key},-DZEL_UPDATE_PUBLIC_KEY=${update_dev_key}|${update_is_dev}"
)

set(failures 0)
set(index 0)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 name)
  list(GET fields 1 type)
  list(GET fields 2 extra)
  list(GET fields 3 expected)
  string(REPLACE "," ";" extra "${extra}")
  math(EXPR index "${index} + 1")
  set(dir ${SCRATCH}/${index})
  file(REMOVE_RECURSE ${dir})
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${dir} -DCMAKE_BUILD_TYPE=${type}
            -DZEL_BUILD_TESTS=OFF -DZEL_BUILD_BENCH=OFF ${extra}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  # CMake wraps long messages; read them as one line.
  string(REGEX REPLACE "[ \n]+" " " err_line "${err}")
  if(expected MATCHES "^ok (.*)$")
    set(key "${CMAKE_MATCH_1}")
    if(NOT status EQUAL 0)
      message(SEND_ERROR "${name}: configuring failed:\n${err}")
      math(EXPR failures "${failures} + 1")
    else()
      file(STRINGS ${dir}/resources/helper-package.pub trusted REGEX "^RW")
      if(NOT trusted STREQUAL key)
        message(SEND_ERROR "${name}: the build trusts '${trusted}', not '${key}'")
        math(EXPR failures "${failures} + 1")
      endif()
      # The update key goes with the helper key: both real, or both the development ones.
      set(update_key "${update_dev_key}")
      if(extra MATCHES "ZEL_UPDATE_PUBLIC_KEY=([^;]*)")
        set(update_key "${CMAKE_MATCH_1}")
      endif()
      file(STRINGS ${dir}/generated/app/build_config.hpp update_line REGEX "ZEL_UPDATE_PUBLIC_KEY")
      if(NOT update_line STREQUAL "#define ZEL_UPDATE_PUBLIC_KEY \"${update_key}\"")
        message(SEND_ERROR "${name}: the build trusts the update key '${update_line}', not '${update_key}'")
        math(EXPR failures "${failures} + 1")
      endif()
    endif()
  elseif(status EQUAL 0)
    message(SEND_ERROR "${name}: configuring succeeded; it must stop")
    math(EXPR failures "${failures} + 1")
  elseif(NOT err_line MATCHES "${expected}")
    message(SEND_ERROR "${name}: configuring stopped, but without the expected message:\n${err}")
    math(EXPR failures "${failures} + 1")
  endif()
  file(REMOVE_RECURSE ${dir})
endforeach()
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} configuration case(s) went wrong")
endif()
