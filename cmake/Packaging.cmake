# Installing the station and its Debian package.
#
#   cmake --install build --prefix /usr          (DESTDIR=... for a staging folder)
#   cd build && cpack -G DEB                      (tessaly_<version>_<arch>.deb)
#
# The package holds the run-time only: the program and the MCA simulator, the manual and the
# sample files that the first start lays out in /var/lib/tessaly (made by the package's
# postinst, group tessaly), the menu entry and icon, the serial rule for USB-serial adapters and
# the kiosk session.
# Removing the package keeps /var/lib/tessaly: the station's results stay.

install(TARGETS tessaly mca-sim tessaly-pin RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES data/MANUAL.html DESTINATION ${CMAKE_INSTALL_DATADIR}/tessaly)
install(FILES ${TESSALY_SAMPLE_FILES}
        DESTINATION ${CMAKE_INSTALL_DATADIR}/tessaly/sample)
install(FILES packaging/tessaly.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES packaging/tessaly.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES packaging/60-tessaly-serial.rules DESTINATION lib/udev/rules.d)
# The optional kiosk session: the station alone on the screen for a dedicated account.
install(PROGRAMS packaging/kiosk/tessaly-kiosk-session DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES packaging/kiosk/tessaly-kiosk.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/xsessions)

# The package's own papers, as Debian wants them.
set(_doc ${CMAKE_BINARY_DIR}/packaging-doc)
file(MAKE_DIRECTORY ${_doc})
configure_file(packaging/changelog.Debian ${_doc}/changelog.Debian COPYONLY)
execute_process(COMMAND gzip -9nf ${_doc}/changelog.Debian COMMAND_ERROR_IS_FATAL ANY)
install(FILES packaging/copyright ${_doc}/changelog.Debian.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tessaly)

set(CPACK_PACKAGE_NAME tessaly)
set(CPACK_PACKAGE_VENDOR "Tessaly developers")
set(TESSALY_PACKAGE_CONTACT "Tessaly developers <tessaly@example.com>" CACHE STRING
    "Maintainer of the station's Debian package")
set(CPACK_PACKAGE_CONTACT "${TESSALY_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "radiochemical purity station with a multichannel analyser")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Runs the radiochemical purity tests of a hospital radiopharmacy on a\n"
    "touch-screen PC that drives a 1024-channel multichannel analyser over a\n"
    "serial line, with the kit catalogue, the results database and reports,\n"
    "and the instrument's service functions. Includes mca-sim, a simulated\n"
    "analyser on a pseudo-terminal.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libc6 (>= 2.34), libstdc++6 (>= 12), libgcc-s1, adduser, \
libqt6core6 (>= 6.4), libqt6gui6 (>= 6.4), libqt6widgets6 (>= 6.4), \
libqt6printsupport6 (>= 6.4), libqt6dbus6 (>= 6.4), libqt6sql6 (>= 6.4), \
libqt6sql6-sqlite (>= 6.4), libsqlite3-0 (>= 3.37), libqt6serialport6 (>= 6.4), \
qt6-qpa-plugins (>= 6.4), libsodium23 (>= 1.0.18), libfontconfig1 (>= 2.13), \
fonts-dejavu-core, fonts-liberation2")
# The toolkit's own texts (file windows, standard buttons) in Czech; the station works without.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "alsa-utils, onboard, cups-client, qt6-translations-l10n")
# The driver for records kept on a shared PostgreSQL server (DATABAZE.CFG).
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "libqt6sql6-psql")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/packaging/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
