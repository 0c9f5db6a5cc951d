# What `cmake --install` puts where (the GNU layout under the prefix), and the Debian package that
# `cpack -G DEB` makes of it. Tests, benchmarks and build tools are not installed.
include(GNUInstallDirs)

set(MIRROWBY_RELEASE_DATE 2026-12-14)
set(packaging_dir ${CMAKE_CURRENT_LIST_DIR})

install(TARGETS mirrowby mirrowby-updater mirrowby-lists dovetrail-server
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

install(FILES ${packaging_dir}/${MIRROWBY_APP_ID}.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${packaging_dir}/${MIRROWBY_APP_ID}.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
configure_file(${packaging_dir}/${MIRROWBY_APP_ID}.metainfo.xml.in
    ${CMAKE_BINARY_DIR}/packaging/${MIRROWBY_APP_ID}.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/${MIRROWBY_APP_ID}.metainfo.xml
    DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The unit names the server by its full path, and the prefix is known only when installing
# (`cmake --install --prefix`, or the package's /usr), so it is written then. systemd looks in
# lib/systemd/system under /usr, not in the multiarch library folder.
install(CODE "
    set(MIRROWBY_HOMEPAGE \"${MIRROWBY_HOMEPAGE}\")
    set(MIRROWBY_SERVER \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/dovetrail-server\")
    set(unit \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/systemd/system/dovetrail-server.service\")
    message(STATUS \"Installing: \${unit}\")
    configure_file(\"${packaging_dir}/dovetrail-server.service.in\" \"\${unit}\" @ONLY)
")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME mirrowby)
set(CPACK_PACKAGE_VENDOR "The Mirrowby developers")
set(CPACK_PACKAGE_CONTACT "The Mirrowby developers <mirrowby@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "find QQ groups and collect the QQ numbers of their members")
set(CPACK_PACKAGE_DESCRIPTION "Mirrowby finds QQ groups on a subject through the maker's web service, \
collects the QQ numbers of their members and exports them as text files or spreadsheets; four tools \
check, merge, split and filter lists of numbers (also from a shell, as mirrowby-lists). The package \
also holds dovetrail-server, an implementation of the service, with a systemd unit that is not \
enabled.")
# Installed under /usr with DESTDIR, whatever prefix the build folder has, so that the unit,
# written while installing, names the server where the package puts it.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${MIRROWBY_HOMEPAGE})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Beyond what the linked libraries need: libcurl, libcrypto and libxlsxwriter are loaded at
# their first use (libcurl.so.4, libcrypto.so.3, libxlsxwriter.so.4, by name), which
# dpkg-shlibdeps cannot see; without a platform plugin Qt opens no window; Qt's own dialogs speak
# Chinese with Qt's translations; the interface's Chinese text and the figures of its grids need
# these two fonts.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libcurl4 | libcurl4t64, libssl3 | libssl3t64, libxlsxwriter4, qt6-qpa-plugins, qt6-translations-l10n, fonts-wqy-microhei, fonts-liberation")
include(CPack)
