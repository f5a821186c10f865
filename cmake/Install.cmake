# What `cmake --install` and the Debian package put under the prefix:
#   bin/arkwell                                     the program
#   share/arkwell/Help.html                         the help file
#   share/icons/hicolor/scalable/apps/arkwell.svg   the icon for the menus
#   share/applications/arkwell.desktop              the menu entry
# Each user's tasks, settings and log live in that user's data folder, never
# here, so a reinstall never touches them.
install(FILES ${PROJECT_SOURCE_DIR}/resources/Help.html DESTINATION share/arkwell)
install(FILES ${PROJECT_SOURCE_DIR}/resources/arkwell.svg
        DESTINATION share/icons/hicolor/scalable/apps)
install(CODE "
  set(ARKWELL_DESKTOP_TEMPLATE \"${PROJECT_SOURCE_DIR}/resources/arkwell.desktop.in\")
  set(ARKWELL_DESKTOP_STAGING \"${CMAKE_BINARY_DIR}/desktop-entry\")
  include(\"${PROJECT_SOURCE_DIR}/cmake/InstallDesktopEntry.cmake\")
")

include(Packaging)
