# The install tree and the Debian package:
#   lib/quillory/            the program and its resources (what an update replaces)
#   bin/quillory             a link to the program
#   share/applications/      the desktop entry
#   share/icons/hicolor/     the icons, for the desktop's menus
#   share/doc/quillory/      copyright and changelog; share/man/man1/ the manual page
include(GNUInstallDirs)

set(QUILLORY_MAINTAINER "brevik <quillory@brevik.invalid>" CACHE STRING "The package's maintainer: a name and an address")

install(CODE "
  file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
  file(CREATE_LINK ../lib/quillory/quillory \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/quillory\" SYMBOLIC)
  # The entry names the program by the prefix the install is made for.
  file(READ \"${CMAKE_CURRENT_SOURCE_DIR}/packaging/com.brevik.quillory.desktop.in\" entry)
  string(REPLACE \"@QUILLORY_EXEC@\" \"\${CMAKE_INSTALL_PREFIX}/lib/quillory/quillory\" entry \"\${entry}\")
  file(WRITE \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/share/applications/com.brevik.quillory.desktop\" \"\${entry}\")
  # Listed in install_manifest.txt with the other files, for an uninstall.
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/quillory\"
       \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/share/applications/com.brevik.quillory.desktop\")
")
foreach(size 16 24 32 48 64 128 256)
  install(FILES "${CMAKE_CURRENT_SOURCE_DIR}/icons/${size}x${size}.png"
          DESTINATION share/icons/hicolor/${size}x${size}/apps RENAME com.brevik.quillory.png)
endforeach()
install(FILES "${CMAKE_CURRENT_SOURCE_DIR}/icons/icon.svg"
        DESTINATION share/icons/hicolor/scalable/apps RENAME com.brevik.quillory.svg)

# The package's documents: its copyright, the manual page and, as a native package,
# its changelog (both compressed, as Debian wants them). The program's own target
# makes them, so an install right after building the program finds them.
string(TIMESTAMP QUILLORY_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
string(TIMESTAMP QUILLORY_COPYRIGHT_YEAR "%Y" UTC)
configure_file(packaging/copyright.in "${CMAKE_CURRENT_BINARY_DIR}/doc/copyright" @ONLY)
configure_file(packaging/changelog.in "${CMAKE_CURRENT_BINARY_DIR}/doc/changelog" @ONLY)
configure_file(packaging/quillory.1.in "${CMAKE_CURRENT_BINARY_DIR}/doc/quillory.1" @ONLY)
set(PACKAGE_DOCS)
foreach(doc changelog quillory.1)
  set(plain "${CMAKE_CURRENT_BINARY_DIR}/doc/${doc}")
  add_custom_command(
    OUTPUT "${plain}.gz"
    COMMAND gzip -9n -c "${plain}" > "${plain}.gz"
    DEPENDS "${plain}")
  list(APPEND PACKAGE_DOCS "${plain}.gz")
endforeach()
add_custom_target(quillory_package_docs ALL DEPENDS ${PACKAGE_DOCS})
add_dependencies(quillory quillory_package_docs)
install(FILES "${CMAKE_CURRENT_BINARY_DIR}/doc/copyright" "${CMAKE_CURRENT_BINARY_DIR}/doc/changelog.gz"
        DESTINATION share/doc/quillory)
install(FILES "${CMAKE_CURRENT_BINARY_DIR}/doc/quillory.1.gz" DESTINATION share/man/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quillory)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR brevik)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "local check printing, check register and private loans")
set(CPACK_PACKAGE_DESCRIPTION "Quillory prints complete checks, MICR line included, on blank check stock and
keeps the check register that goes with them. It also services private loans:
amortisation and interest, escrow, payments, statements, receipts and
schedules, with an address book and encrypted backups. Everything stays in one
local database; the only network use is the check for updates.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QUILLORY_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The update check trusts the system's certificate store; the text faces are
# the fonts package's own files (packaging/system_fonts.cmake): Liberation 2 is
# fonts-liberation from Debian 13 on and fonts-liberation2 in Debian 12 (whose
# fonts-liberation is still 1.x); WebKitGTK confines the interface's web
# process with bubblewrap and xdg-dbus-proxy.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "ca-certificates, fonts-liberation (>= 1:2.1) | fonts-liberation2, bubblewrap, xdg-dbus-proxy")
set(CPACK_PRE_BUILD_SCRIPTS "${CMAKE_CURRENT_SOURCE_DIR}/packaging/system_fonts.cmake")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
include(CPack)
