# `cmake --build build --target package` makes arkwell_<version>_amd64.deb.
# Its dependencies are the Debian packages of the libraries the program
# links (found by dpkg-shlibdeps, from dpkg-dev), plus what it only loads at
# run time: Qt's Russian translations and the GStreamer decoders of the
# sound formats the settings offer.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME arkwell)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Arkwell)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "scheduled backups into ZIP archives (Russian interface)")
# One string: two strings would be a CMake list, joined with a ";".
set(CPACK_PACKAGE_DESCRIPTION
    "Arkwell packs chosen files and folders into ZIP archives on a schedule and\nkeeps them in a folder, burns them to CD/DVD or uploads them over FTP.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Arkwell <${ARKWELL_SUPPORT_EMAIL}>")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${ARKWELL_WEB_SITE}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "qt6-translations-l10n, libqt6svg6, qt6-image-formats-plugins, fonts-dejavu-core, gstreamer1.0-plugins-base, gstreamer1.0-plugins-good, gstreamer1.0-plugins-ugly, gstreamer1.0-libav")
# Only the program's own files: no tools, no tests.
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};Arkwell;ALL;/")
# Debian's rules for the files of a package: directories 0755, files 0644.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
