# Installing PathFinch as a desktop application (`cmake --install`), and the
# Debian package of that installation (`cpack` in the build directory, or the
# `package` target, which builds first).
#
# Layout under the prefix (/usr for the package):
#   bin/pathfinch, bin/pathfinch-cli
#   share/pathfinch/            the data files: pages, map/, city database
#   share/applications/         the launcher, share/metainfo/ its AppStream data
#   share/icons/hicolor/        the icon, scalable and as PNGs
#   share/man/man1/             the manual pages
#   share/doc/pathfinch/        the licences of the data files
#   lib/systemd/system/         pathfinch-metrics@.service, pathfinch-cli
#                               --metrics as a service
# The programs look for their data in ../share/pathfinch beside themselves,
# so bin/ and share/ keep these names whatever GNUInstallDirs says.

# The launcher's, the metadata's and the icon's name.
set(PATHFINCH_APP_ID io.github.pathfinch.PathFinch)

# The program that opens capture devices and sends raw frames for the
# others, and so gets the capability when the package is installed. It lies
# beside them: they look for it in their own directory.
set(PATHFINCH_CAPTURE_PROGRAMS pathfinch-probe)
set(PATHFINCH_CAPTURE_CAPABILITIES cap_net_raw=ep)

install(TARGETS pathfinch pathfinch-cli pathfinch-probe RUNTIME DESTINATION bin)

set(_desktop ${CMAKE_SOURCE_DIR}/data/desktop)
configure_file(${_desktop}/pathfinch.desktop.in
  ${CMAKE_BINARY_DIR}/desktop/${PATHFINCH_APP_ID}.desktop @ONLY)
configure_file(${_desktop}/pathfinch.metainfo.xml.in
  ${CMAKE_BINARY_DIR}/desktop/${PATHFINCH_APP_ID}.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/desktop/${PATHFINCH_APP_ID}.desktop
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications)
install(FILES ${CMAKE_BINARY_DIR}/desktop/${PATHFINCH_APP_ID}.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/metainfo)

install(FILES ${CMAKE_SOURCE_DIR}/data/systemd/pathfinch-metrics@.service
  DESTINATION lib/systemd/system)

# --- The icon: the SVG as drawn, and PNGs rendered from it for the sizes
# that menus and docks ask for.
set(_icons ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor)
install(FILES ${_desktop}/pathfinch.svg
  DESTINATION ${_icons}/scalable/apps RENAME ${PATHFINCH_APP_ID}.svg)
set(PATHFINCH_ICON_SIZES 16 24 32 48 64 128 256)
find_program(PATHFINCH_RSVG_CONVERT rsvg-convert)
if(PATHFINCH_RSVG_CONVERT)
  set(_pngs "")
  foreach(size IN LISTS PATHFINCH_ICON_SIZES)
    set(_png ${CMAKE_BINARY_DIR}/icons/${size}x${size}/${PATHFINCH_APP_ID}.png)
    add_custom_command(OUTPUT ${_png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/icons/${size}x${size}
      COMMAND ${PATHFINCH_RSVG_CONVERT} -w ${size} -h ${size} -o ${_png} ${_desktop}/pathfinch.svg
      DEPENDS ${_desktop}/pathfinch.svg
      COMMENT "Rendering the ${size}x${size} icon")
    list(APPEND _pngs ${_png})
    install(FILES ${_png} DESTINATION ${_icons}/${size}x${size}/apps)
  endforeach()
  add_custom_target(pathfinch_icons ALL DEPENDS ${_pngs})
else()
  message(WARNING "rsvg-convert not found (Debian: librsvg2-bin): only the scalable "
                  "icon is installed")
endif()

# --- Manual pages, compressed as Debian keeps them.
foreach(page pathfinch.1 pathfinch-cli.1)
  set(_gz ${CMAKE_BINARY_DIR}/man/${page}.gz)
  add_custom_command(OUTPUT ${_gz}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND gzip -9 -n -c ${CMAKE_SOURCE_DIR}/docs/${page} > ${_gz}
    DEPENDS ${CMAKE_SOURCE_DIR}/docs/${page}
    COMMENT "Compressing the manual page ${page}")
  list(APPEND _manual_pages ${_gz})
endforeach()
add_custom_target(pathfinch_man ALL DEPENDS ${_manual_pages})
install(FILES ${_manual_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# --- The Debian package. Its dependencies are the shared libraries the
# programs link (found by dpkg-shlibdeps) and setcap for the post-install
# step; links in the About page open through xdg-open.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pathfinch)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "PathFinch developers <pathfinch@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop TCP traceroute with a world map")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "PathFinch traces the route to a host with one burst of TCP SYN probes and "
  "ICMP echo requests and shows every router on the way with its address, "
  "host name, location, network owner and round-trip time, in a list, on an "
  "offline world map and in a log. pathfinch-cli runs the same trace in a "
  "terminal and prints a table, CSV or JSON.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libmicrohttpd is opened at run time (for --metrics), out of dpkg-shlibdeps' sight.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcap2-bin, libmicrohttpd12")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS xdg-utils)
execute_process(COMMAND dpkg --print-architecture
  OUTPUT_VARIABLE PATHFINCH_DEB_ARCH OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT PATHFINCH_DEB_ARCH)
  set(PATHFINCH_DEB_ARCH amd64)
endif()
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${PATHFINCH_DEB_ARCH})
set(CPACK_DEBIAN_FILE_NAME pathfinch_${PROJECT_VERSION}_${PATHFINCH_DEB_ARCH}.deb)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
set(PATHFINCH_DEB ${CPACK_PACKAGE_DIRECTORY}/${CPACK_DEBIAN_FILE_NAME})

# Maintainer scripts: the capabilities after installing, and off before the
# files go (a hard link to a program must not keep them).
set(PATHFINCH_CAPTURE_PATHS "")
foreach(program IN LISTS PATHFINCH_CAPTURE_PROGRAMS)
  string(APPEND PATHFINCH_CAPTURE_PATHS " ${CPACK_PACKAGING_INSTALL_PREFIX}/bin/${program}")
endforeach()
string(STRIP "${PATHFINCH_CAPTURE_PATHS}" PATHFINCH_CAPTURE_PATHS)
foreach(script postinst prerm)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/deb/${script}.in ${CMAKE_BINARY_DIR}/deb/${script}
    @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
    WORLD_READ WORLD_EXECUTE)
  list(APPEND CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/deb/${script})
endforeach()
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)

