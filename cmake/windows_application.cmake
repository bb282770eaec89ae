# The Windows program's resources: the application icon, made at build time from the one
# drawing (icons/zel-connect.svg) at the sizes Windows picks from, and the application
# manifest (packaging/windows/zel-connect.manifest). Gives:
#   zel_windows_application_resources(TARGET)  adds both to a program; the icon is its
#                                               resource 1, which the tray shows
include_guard(GLOBAL)
enable_language(RC)
find_program(ZEL_RSVG_CONVERT rsvg-convert REQUIRED)
find_program(ZEL_IMAGEMAGICK_CONVERT convert REQUIRED)

set(zel_ico_dir ${CMAKE_BINARY_DIR}/generated/windows-icon)
set(ZEL_WINDOWS_ICON ${zel_ico_dir}/zel-connect.ico)
set(zel_ico_pngs)
set(zel_ico_commands)
foreach(size 16 20 24 32 40 48 64 256)
  list(APPEND zel_ico_pngs ${zel_ico_dir}/${size}.png)
  list(APPEND zel_ico_commands COMMAND ${ZEL_RSVG_CONVERT} --width=${size} --height=${size}
    --output=${zel_ico_dir}/${size}.png ${CMAKE_SOURCE_DIR}/icons/zel-connect.svg)
endforeach()
add_custom_command(OUTPUT ${ZEL_WINDOWS_ICON}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${zel_ico_dir}
  ${zel_ico_commands}
  COMMAND ${ZEL_IMAGEMAGICK_CONVERT} ${zel_ico_pngs} ${ZEL_WINDOWS_ICON}
  DEPENDS ${CMAKE_SOURCE_DIR}/icons/zel-connect.svg
  COMMENT "Making the Windows icon")
add_custom_target(zel-windows-icon DEPENDS ${ZEL_WINDOWS_ICON})

set(zel_application_rc ${CMAKE_BINARY_DIR}/generated/zel-connect.rc)
file(CONFIGURE OUTPUT ${zel_application_rc} CONTENT
"// Written by cmake/windows_application.cmake.
1 ICON \"${ZEL_WINDOWS_ICON}\"
// The application manifest (resource type 24, id 1: the one Windows reads at start).
1 24 \"${CMAKE_SOURCE_DIR}/packaging/windows/zel-connect.manifest\"
")
# Compiled here to an object file of its own and linked as one, the same for every program
# that has it. Include this file from the top folder: its variables are seen only below the
# folder that included it, and a program left without its manifest runs in code page 1252
# without a word.
set(ZEL_APPLICATION_RESOURCES ${CMAKE_BINARY_DIR}/generated/zel-connect-resources.o)
add_custom_command(OUTPUT ${ZEL_APPLICATION_RESOURCES}
  COMMAND ${CMAKE_RC_COMPILER} -O coff -i ${zel_application_rc} -o ${ZEL_APPLICATION_RESOURCES}
  DEPENDS ${zel_application_rc} ${ZEL_WINDOWS_ICON} ${CMAKE_SOURCE_DIR}/packaging/windows/zel-connect.manifest
  COMMENT "Compiling the Windows program's resources")
add_custom_target(zel-windows-resources DEPENDS ${ZEL_APPLICATION_RESOURCES})

function(zel_windows_application_resources target)
  add_dependencies(${target} zel-windows-resources)
  target_link_libraries(${target} PRIVATE ${ZEL_APPLICATION_RESOURCES})
endfunction()
