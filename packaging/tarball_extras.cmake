# Runs in CPack before the tarball is made: adds the plain VERSION file (what an installed
# copy reads to know its version, and what an update checks it received) and install.sh
# to the top of the tarball's folder. The .deb has neither: the package manager keeps its
# version, and its files are the system's. The desktop entry installed for the tarball
# named the program in CPack's staging folder, which exists only on the machine that
# made the package; it names the program by its name instead, and install.sh writes the
# path of the folder the tarball was unpacked in.
file(GLOB staged LIST_DIRECTORIES true "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
set(top "${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
if(EXISTS "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/${CPACK_PACKAGE_FILE_NAME}")
  set(top "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/${CPACK_PACKAGE_FILE_NAME}")
endif()
file(WRITE "${top}/VERSION" "${CPACK_PACKAGE_VERSION}\n")
file(COPY "${CPACK_ZEL_SOURCE_DIR}/packaging/install.sh" DESTINATION "${top}"
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(entry "${top}/share/applications/com.kestrovane.connect.desktop")
file(READ "${entry}" text)
string(REGEX REPLACE "\nExec=[^\n]*" "\nExec=zel-connect %u" text "${text}")
file(WRITE "${entry}" "${text}")
