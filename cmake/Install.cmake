# What `cmake --install` puts beside the program: the help file (looked up
# beside the executable) and the icon for the desktop's menus. run.sh writes
# the menu entry itself, because its Exec line names the installed path.
if(EXISTS ${PROJECT_SOURCE_DIR}/resources/Help.html)
  install(FILES ${PROJECT_SOURCE_DIR}/resources/Help.html DESTINATION bin)
endif()
if(EXISTS ${PROJECT_SOURCE_DIR}/resources/arkwell.svg)
  install(FILES ${PROJECT_SOURCE_DIR}/resources/arkwell.svg DESTINATION share/icons)
endif()
