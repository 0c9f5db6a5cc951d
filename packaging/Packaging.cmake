# What `cmake --install` puts where (the GNU layout under the prefix), and the two Debian packages
# that `cpack -G DEB` makes of it: `mirrowby` (the desktop program and its tools, for users) and
# `dovetrail-server` (the service and its unit, for operators), one install component each, so
# neither pulls in what only the other needs. Tests, benchmarks and build tools are not installed.
include(GNUInstallDirs)

set(MIRROWBY_RELEASE_DATE 2026-12-14)
set(packaging_dir ${CMAKE_CURRENT_LIST_DIR})

install(TARGETS mirrowby mirrowby-updater mirrowby-lists
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program)
install(TARGETS dovetrail-server
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT server)

install(FILES ${packaging_dir}/${MIRROWBY_APP_ID}.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT program)
install(FILES ${packaging_dir}/${MIRROWBY_APP_ID}.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT program)
configure_file(${packaging_dir}/${MIRROWBY_APP_ID}.metainfo.xml.in
    ${CMAKE_BINARY_DIR}/packaging/${MIRROWBY_APP_ID}.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/${MIRROWBY_APP_ID}.metainfo.xml
    DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT program)

# The unit names the server by its full path, and the prefix is known only when installing
# (`cmake --install --prefix`, or the package's /usr), so it is written then. systemd looks in
# lib/systemd/system under /usr, not in the multiarch library folder.
install(CODE "
    set(MIRROWBY_HOMEPAGE \"${MIRROWBY_HOMEPAGE}\")
    set(MIRROWBY_SERVER \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/dovetrail-server\")
    set(unit \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/systemd/system/dovetrail-server.service\")
    message(STATUS \"Installing: \${unit}\")
    configure_file(\"${packaging_dir}/dovetrail-server.service.in\" \"\${unit}\" @ONLY)
" COMPONENT server)

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL program server)
set(CPACK_PACKAGE_NAME mirrowby)
set(CPACK_PACKAGE_VENDOR "The Mirrowby developers")
set(CPACK_PACKAGE_CONTACT "The Mirrowby developers <mirrowby@example.org>")
set(CPACK_DEBIAN_PROGRAM_PACKAGE_NAME mirrowby)
set(CPACK_DEBIAN_PROGRAM_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PROGRAM_DESCRIPTION "find QQ groups and collect the QQ numbers of their members
Mirrowby finds QQ groups on a subject through the maker's web service, collects the QQ numbers of
their members and exports them as text files or spreadsheets; four tools check, merge, split and
filter lists of numbers (also from a shell, as mirrowby-lists).")
set(CPACK_DEBIAN_SERVER_PACKAGE_NAME dovetrail-server)
set(CPACK_DEBIAN_SERVER_PACKAGE_SECTION net)
set(CPACK_DEBIAN_SERVER_DESCRIPTION "the service that Mirrowby talks to
dovetrail-server serves the pages of the service Mirrowby logs in to, searches groups in and
collects members from, with its data in an SQLite file or in a PostgreSQL database that several
servers share. It comes with a systemd unit that is not enabled.")
# Installed under /usr with DESTDIR, whatever prefix the build folder has, so that the unit,
# written while installing, names the server where the package puts it.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${MIRROWBY_HOMEPAGE})
# Each package depends on the libraries its programs link (dpkg-shlibdeps reads them: libcrypto,
# libxlsxwriter, Qt, ...).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Beyond what the program links: libcurl is loaded by name at the first request (libcurl.so.4,
# see service/HttpClient.cpp), which dpkg-shlibdeps cannot see (libcurl4t64 is its name from
# Debian trixie on); without a platform plugin Qt opens no window; Qt's own dialogs speak Chinese
# with Qt's translations; the window icon is an SVG, drawn by Qt's SVG icon engine (libqt6svg6,
# a plugin); the interface's Chinese text and the figures of its grids need these two fonts.
set(CPACK_DEBIAN_PROGRAM_PACKAGE_DEPENDS
    "libcurl4 | libcurl4t64, qt6-qpa-plugins, qt6-translations-l10n, libqt6svg6, fonts-wqy-microhei, fonts-liberation")
include(CPack)
