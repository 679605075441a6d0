# The install tree and the Debian package:
#   lib/quillory/            the program and its resources (what an update replaces)
#   bin/quillory             a link to the program
#   share/applications/      the desktop entry
#   share/icons/hicolor/     the icons, for the desktop's menus
include(GNUInstallDirs)

install(CODE "
  file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
  file(CREATE_LINK ../lib/quillory/quillory \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/quillory\" SYMBOLIC)
  # The entry names the program by the prefix the install is made for.
  file(READ \"${CMAKE_CURRENT_SOURCE_DIR}/packaging/com.brevik.quillory.desktop.in\" entry)
  string(REPLACE \"@QUILLORY_EXEC@\" \"\${CMAKE_INSTALL_PREFIX}/lib/quillory/quillory\" entry \"\${entry}\")
  file(WRITE \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/share/applications/com.brevik.quillory.desktop\" \"\${entry}\")
")
foreach(size 16 24 32 48 64 128 256)
  install(FILES "${CMAKE_CURRENT_SOURCE_DIR}/icons/${size}x${size}.png"
          DESTINATION share/icons/hicolor/${size}x${size}/apps RENAME com.brevik.quillory.png)
endforeach()
install(FILES "${CMAKE_CURRENT_SOURCE_DIR}/icons/icon.svg"
        DESTINATION share/icons/hicolor/scalable/apps RENAME com.brevik.quillory.svg)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quillory)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR brevik)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Quillory - local check printing and register")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "brevik")
set(CPACK_DEBIAN_PACKAGE_SECTION office)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The update check trusts the system's certificate store.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "ca-certificates")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
include(CPack)
