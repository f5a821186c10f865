# Runs at install time (cmake --install, or CPack staging a package), when the
# final prefix is known: writes the menu entry whose Exec and Icon name the
# installed program and icon by their full paths, so the entry works for a
# prefix outside the PATH as well. Expects ARKWELL_DESKTOP_TEMPLATE and
# ARKWELL_DESKTOP_STAGING to be set by the install rule.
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
set(ARKWELL_DESKTOP_ICON "${CMAKE_INSTALL_PREFIX}/share/icons/hicolor/scalable/apps/arkwell.svg")
configure_file("${ARKWELL_DESKTOP_TEMPLATE}" "${ARKWELL_DESKTOP_STAGING}/arkwell.desktop" @ONLY)
file(INSTALL "${ARKWELL_DESKTOP_STAGING}/arkwell.desktop"
     DESTINATION "${CMAKE_INSTALL_PREFIX}/share/applications")
