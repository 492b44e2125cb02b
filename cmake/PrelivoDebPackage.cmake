# The Debian package of the Linux window: `cpack` in a Linux build folder
# makes prelivo_<version>_<arch>.deb with /usr/bin/prelivo and prelivo-join,
# the desktop file, the icon in the hicolor theme, the AppStream metainfo,
# the manual pages, the copyright and the changelog. Its dependencies are
# the distribution's Qt libraries, found by dpkg-shlibdeps, and Qt's
# window-system plugins, which no library links to.
include(GNUInstallDirs)
set(_dist ${PROJECT_SOURCE_DIR}/ui-qt/dist)
set(_built ${PROJECT_BINARY_DIR}/ui-qt)
set(_id io.github.prelivo.Prelivo)

install(TARGETS prelivo_qt prelivo-join RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${_dist}/${_id}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${_built}/${_id}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(DIRECTORY ${_built}/icons/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
install(FILES ${_built}/prelivo.1.gz ${_built}/prelivo-join.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${_dist}/copyright ${_built}/changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/prelivo)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME prelivo)
set(CPACK_PACKAGE_VENDOR "the Prelivo authors")
set(CPACK_PACKAGE_CONTACT "Prelivo <dev@prelivo.invalid>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
if(QT_VERSION_MAJOR EQUAL 6)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland")
else()
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qtwayland5")
endif()
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "joins the broken lines of copied text")
# The extended description; CPack puts the summary before it and indents it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Text copied out of OCR software, PDF viewers and web pages, Chinese above
all, arrives broken into short lines. Prelivo joins every line that does
not end in a closing punctuation mark to the next one and drops empty
lines: copy the text, click into Prelivo's window, paste the joined text.
prelivo-join does the same as a command-line filter.")
include(CPack)
