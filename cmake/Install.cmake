# What `cmake --install` and the Debian package put under the prefix:
#   bin/arkwell                                     the program
#   share/arkwell/Help.html                         the help file
#   share/icons/hicolor/scalable/apps/arkwell.svg   the icon, and as PNG at
#   share/icons/hicolor/<N>x<N>/apps/arkwell.png    16 ... 256 pixels
#   share/applications/arkwell.desktop              the menu entry
#   share/man/man1/arkwell.1.gz                     the manual page
#   share/doc/arkwell/copyright, changelog.gz       what Debian asks of a package
# Each user's tasks, settings and log live in that user's data folder, never
# here, so a reinstall never touches them.
#
# An install (and so the package) builds exactly what it puts in place, on
# every core, instead of everything the build folder knows (tests, tools,
# benchmarks): CMAKE_SKIP_INSTALL_ALL_DEPENDENCY is set at the top, and the
# first install rule builds the program and these files.

# The PNG icons are rendered from the SVG by a small tool of the build.
add_executable(arkwell-icon-png ${PROJECT_SOURCE_DIR}/tools/icon/svg_to_png.cpp)
target_link_libraries(arkwell-icon-png PRIVATE Qt6::Gui Qt6::Svg)

set(ARKWELL_PACKAGE_STAGING ${CMAKE_BINARY_DIR}/package-files)
# Named in the manual page and the changelog.
set(ARKWELL_VERSION ${PROJECT_VERSION})
set(ARKWELL_ICON_SIZES 16 22 24 32 48 64 128 256)
set(ARKWELL_ICON_SVG ${PROJECT_SOURCE_DIR}/resources/arkwell.svg)
set(package_files)
foreach(size IN LISTS ARKWELL_ICON_SIZES)
  set(png ${ARKWELL_PACKAGE_STAGING}/icons/${size}x${size}/arkwell.png)
  add_custom_command(OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${ARKWELL_PACKAGE_STAGING}/icons/${size}x${size}
    COMMAND arkwell-icon-png ${ARKWELL_ICON_SVG} ${size} ${png}
    DEPENDS arkwell-icon-png ${ARKWELL_ICON_SVG}
    VERBATIM)
  list(APPEND package_files ${png})
endforeach()

# The manual page and the changelog, with the build's version, compressed
# without a name or time stamp so the package is the same every time.
foreach(name arkwell.1 changelog)
  configure_file(${PROJECT_SOURCE_DIR}/resources/package/${name}
                 ${ARKWELL_PACKAGE_STAGING}/${name} @ONLY)
  add_custom_command(OUTPUT ${ARKWELL_PACKAGE_STAGING}/${name}.gz
    COMMAND gzip -9nkf ${ARKWELL_PACKAGE_STAGING}/${name}
    DEPENDS ${ARKWELL_PACKAGE_STAGING}/${name}
    VERBATIM)
  list(APPEND package_files ${ARKWELL_PACKAGE_STAGING}/${name}.gz)
endforeach()
configure_file(${PROJECT_SOURCE_DIR}/resources/package/copyright
               ${ARKWELL_PACKAGE_STAGING}/copyright @ONLY)
add_custom_target(arkwell-package-files ALL DEPENDS ${package_files})

cmake_host_system_information(RESULT ARKWELL_CORES QUERY NUMBER_OF_LOGICAL_CORES)
install(CODE "
  execute_process(COMMAND \"${CMAKE_COMMAND}\" --build \"${CMAKE_BINARY_DIR}\"
                          --target arkwell arkwell-package-files --parallel ${ARKWELL_CORES}
                  RESULT_VARIABLE built)
  if(NOT built EQUAL 0)
    message(FATAL_ERROR \"Building the program for the install failed\")
  endif()
")
install(TARGETS arkwell RUNTIME DESTINATION bin)
install(FILES ${PROJECT_SOURCE_DIR}/resources/Help.html DESTINATION share/arkwell)
install(FILES ${ARKWELL_ICON_SVG} DESTINATION share/icons/hicolor/scalable/apps)
foreach(size IN LISTS ARKWELL_ICON_SIZES)
  install(FILES ${ARKWELL_PACKAGE_STAGING}/icons/${size}x${size}/arkwell.png
          DESTINATION share/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${ARKWELL_PACKAGE_STAGING}/arkwell.1.gz DESTINATION share/man/man1)
install(FILES ${ARKWELL_PACKAGE_STAGING}/copyright ${ARKWELL_PACKAGE_STAGING}/changelog.gz
        DESTINATION share/doc/arkwell)
install(CODE "
  set(ARKWELL_DESKTOP_TEMPLATE \"${PROJECT_SOURCE_DIR}/resources/arkwell.desktop.in\")
  set(ARKWELL_DESKTOP_STAGING \"${CMAKE_BINARY_DIR}/desktop-entry\")
  include(\"${PROJECT_SOURCE_DIR}/cmake/InstallDesktopEntry.cmake\")
")

include(Packaging)
