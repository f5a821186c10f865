# Runs at install time (cmake --install, or CPack staging a package), when the
# final prefix is known: writes the menu entry whose Exec names the installed
# program by its full path, so the entry works for a prefix outside the PATH
# as well. The icon is named "arkwell" where the desktop looks for icons by
# name (/usr, /usr/local), and given by its full path elsewhere. Expects
# ARKWELL_DESKTOP_TEMPLATE and ARKWELL_DESKTOP_STAGING to be set by the
# install rule.
set(program "${CMAKE_INSTALL_PREFIX}/bin/arkwell")
# Exec rules: the path inside double quotes, where ", `, $ and \ take a
# backslash; "%" is doubled so it is no field code; then the string escape of
# every desktop entry value doubles each backslash again.
string(REPLACE "\\" "\\\\" quoted "${program}")
string(REPLACE "\"" "\\\"" quoted "${quoted}")
string(REPLACE "`" "\\`" quoted "${quoted}")
string(REPLACE "$" "\\$" quoted "${quoted}")
string(REPLACE "%" "%%" quoted "${quoted}")
string(REPLACE "\\" "\\\\" quoted "${quoted}")
set(ARKWELL_DESKTOP_EXEC "\"${quoted}\"")
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr" OR CMAKE_INSTALL_PREFIX STREQUAL "/usr/local")
  set(ARKWELL_DESKTOP_ICON arkwell)
else()
  set(ARKWELL_DESKTOP_ICON "${CMAKE_INSTALL_PREFIX}/share/icons/hicolor/scalable/apps/arkwell.svg")
endif()
configure_file("${ARKWELL_DESKTOP_TEMPLATE}" "${ARKWELL_DESKTOP_STAGING}/arkwell.desktop" @ONLY)
file(INSTALL "${ARKWELL_DESKTOP_STAGING}/arkwell.desktop"
     DESTINATION "${CMAKE_INSTALL_PREFIX}/share/applications")
