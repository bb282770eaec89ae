# Run by `cmake --install`: copies the polkit action into polkit's folder of actions
# (under DESTDIR when one is given). Not being allowed to write there does not fail the
# installation: the rest of the program works without it, and the message says what to do.
#   ZEL_POLICY_FILE         the action file
#   ZEL_POLKIT_ACTIONS_DIR  polkit's folder of actions, absolute
set(destination "$ENV{DESTDIR}${ZEL_POLKIT_ACTIONS_DIR}")
get_filename_component(name "${ZEL_POLICY_FILE}" NAME)
message(STATUS "Installing: ${destination}/${name}")
if(NOT EXISTS "${destination}")
  file(MAKE_DIRECTORY "${destination}")
endif()
file(COPY_FILE "${ZEL_POLICY_FILE}" "${destination}/${name}" RESULT copied)
if(copied STREQUAL "0")
  file(CHMOD "${destination}/${name}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${destination}/${name}")
else()
  message(WARNING "Cannot write polkit's action to ${destination} (${copied}). The presence check "
                  "stays unavailable until ${ZEL_POLICY_FILE} is copied there by an administrator.")
endif()
