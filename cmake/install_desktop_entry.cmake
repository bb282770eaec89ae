# Writes the application's desktop entry for the prefix it is being installed under and
# installs it. Runs at install time (install(CODE) in the top-level CMakeLists.txt), which
# sets ZEL_DESKTOP_TEMPLATE, ZEL_DESKTOP_STAGING, ZEL_INSTALL_BINDIR and ZEL_INSTALL_DATADIR.
#
# Exec names the installed program by its full path rather than by its name on PATH: a
# prefix such as /opt/zel-connect or ~/.local is often not on the PATH the desktop starts
# programs with, and a name would start whichever zel-connect comes first there, not the
# one this entry was installed with.

if(IS_ABSOLUTE "${ZEL_INSTALL_BINDIR}")
  set(program "${ZEL_INSTALL_BINDIR}/zel-connect")
else()
  set(program "${CMAKE_INSTALL_PREFIX}/${ZEL_INSTALL_BINDIR}/zel-connect")
endif()
if(program MATCHES "[\n\r]")
  message(FATAL_ERROR "cannot name ${program} in a desktop entry: the path holds a line break")
endif()

# One Exec argument: quoted when it holds a character the format reserves, with '"', '`',
# '$' and '\' escaped inside the quotes; '%' doubled, since a single one starts a field code.
set(reserved " \t\"'\\><~|&;$*?#`()")
string(LENGTH "${reserved}" count)
set(quote FALSE)
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
  string(SUBSTRING "${reserved}" ${i} 1 c)
  string(FIND "${program}" "${c}" at)
  if(at GREATER -1)
    set(quote TRUE)
  endif()
endforeach()
set(argument "${program}")
if(quote)
  string(REPLACE "\\" "\\\\" argument "${argument}")
  string(REPLACE "\"" "\\\"" argument "${argument}")
  string(REPLACE "`" "\\`" argument "${argument}")
  string(REPLACE "$" "\\$" argument "${argument}")
  set(argument "\"${argument}\"")
endif()
string(REPLACE "%" "%%" argument "${argument}")
# Then the whole value is a key-file string, where '\' and a tab are escaped once more.
string(REPLACE "\\" "\\\\" argument "${argument}")
string(REPLACE "\t" "\\t" argument "${argument}")

set(ZEL_DESKTOP_EXEC "${argument}")
configure_file("${ZEL_DESKTOP_TEMPLATE}" "${ZEL_DESKTOP_STAGING}/com.kestrovane.connect.desktop" @ONLY)
if(IS_ABSOLUTE "${ZEL_INSTALL_DATADIR}")
  set(applications "${ZEL_INSTALL_DATADIR}/applications")
else()
  set(applications "${CMAKE_INSTALL_PREFIX}/${ZEL_INSTALL_DATADIR}/applications")
endif()
file(INSTALL DESTINATION "${applications}" TYPE FILE
     FILES "${ZEL_DESKTOP_STAGING}/com.kestrovane.connect.desktop")
