# Installation as a Linux program: binaries in bin, the data in
# share/quillfer (the programs find it relative to their own location, so
# an installed tree can be moved), the Today item's library in
# lib/quillfer, a desktop entry with the file types the navigator opens,
# icons drawn at build time, manual pages made from the programs' own
# --help, AppStream metadata, and a Debian package (cpack -G DEB).
include(GNUInstallDirs)

# The scripts that made the symbols and sounds stay in the source tree.
install(DIRECTORY data/ DESTINATION ${CMAKE_INSTALL_DATADIR}/quillfer PATTERN "make-*" EXCLUDE)
# The licence in Debian's machine-readable copyright format, the package's
# change log (compressed, as Debian keeps it) and the reasons for what
# lintian would otherwise report.
install(FILES packaging/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quillfer)
set(QUILLFER_CHANGELOG_GZ ${PROJECT_BINARY_DIR}/changelog.gz)
add_custom_command(OUTPUT ${QUILLFER_CHANGELOG_GZ}
  COMMAND gzip -9n -c ${PROJECT_SOURCE_DIR}/packaging/changelog > ${QUILLFER_CHANGELOG_GZ}
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog
  COMMENT "Compressing the change log")
add_custom_target(quillfer-changelog ALL DEPENDS ${QUILLFER_CHANGELOG_GZ})
install(FILES ${QUILLFER_CHANGELOG_GZ} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quillfer)
install(FILES packaging/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME quillfer)

if(TARGET quillfer-make-art)
  set(QUILLFER_ICON_DIR ${PROJECT_BINARY_DIR}/icons)
  add_custom_command(OUTPUT ${QUILLFER_ICON_DIR}/48x48/apps/quillfer.png
    COMMAND quillfer-make-art --icons ${QUILLFER_ICON_DIR}
    DEPENDS quillfer-make-art
    COMMENT "Drawing the icons")
  add_custom_target(quillfer-icons ALL DEPENDS ${QUILLFER_ICON_DIR}/48x48/apps/quillfer.png)
  install(DIRECTORY ${QUILLFER_ICON_DIR}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
  install(FILES packaging/quillfer.desktop packaging/quillfer-today.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES packaging/quillfer.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  install(FILES packaging/quillfer-mime.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages RENAME quillfer.xml)
endif()

# Manual pages: help2man turns each program's --help and --version into
# its page, with the sections of packaging/<program>.h2m added; so the
# page and --help never disagree. Without help2man there are none.
find_program(HELP2MAN help2man)
set(QUILLFER_MAN_DIR ${PROJECT_BINARY_DIR}/man)
set(quillfer_man_programs quillfer-tool quillfer-gpssim)
if(TARGET quillfer)
  list(APPEND quillfer_man_programs quillfer)
endif()
if(TARGET quillfer-today)
  list(APPEND quillfer_man_programs quillfer-today)
endif()
if(HELP2MAN)
  set(pages)
  foreach(program IN LISTS quillfer_man_programs)
    set(page ${QUILLFER_MAN_DIR}/${program}.1)
    add_custom_command(OUTPUT ${page} ${page}.gz
      COMMAND ${CMAKE_COMMAND} -DHELP2MAN=${HELP2MAN} -DPROGRAM=$<TARGET_FILE:${program}> -DNAME=${program}
        -DINCLUDE=${PROJECT_SOURCE_DIR}/packaging/${program}.h2m -DOUTPUT=${page}
        -P ${PROJECT_SOURCE_DIR}/cmake/ManPage.cmake
      DEPENDS ${program} ${PROJECT_SOURCE_DIR}/packaging/${program}.h2m ${PROJECT_SOURCE_DIR}/cmake/ManPage.cmake
      COMMENT "Writing the manual page of ${program}")
    list(APPEND pages ${page})
    install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endforeach()
  add_custom_target(quillfer-man-pages ALL DEPENDS ${pages})
else()
  message(STATUS "help2man not found: no manual pages (scripts/setup.sh installs it)")
endif()

# The Debian package: its dependencies are what dpkg-shlibdeps finds the
# programs linked against, libzip's runtime package (loaded at run time, so
# dpkg-shlibdeps cannot see it; the dependency is the one its shlibs entry
# gives), and the fonts the views draw with.
set(QUILLFER_PACKAGE_DEPENDS fonts-liberation2)
find_program(DPKG_QUERY dpkg-query)
if(DPKG_QUERY AND QUILLFER_LIBZIP_SONAME MATCHES "^lib(.+)\\.so\\.(.+)$")
  set(libzip_shlibs_key "lib${CMAKE_MATCH_1} ${CMAKE_MATCH_2}")
  get_filename_component(libzip_dir ${QUILLFER_LIBZIP_FILE} DIRECTORY)
  execute_process(COMMAND ${DPKG_QUERY} -S ${libzip_dir}/${QUILLFER_LIBZIP_SONAME}
    OUTPUT_VARIABLE libzip_owner OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  string(REGEX REPLACE ":.*" "" libzip_package "${libzip_owner}")
  if(libzip_package)
    execute_process(COMMAND ${DPKG_QUERY} --control-show ${libzip_package} shlibs
      OUTPUT_VARIABLE libzip_shlibs ERROR_QUIET)
    string(REGEX MATCH "(^|\n)${libzip_shlibs_key} ([^\n]+)" libzip_line "${libzip_shlibs}")
    if(libzip_line)
      list(APPEND QUILLFER_PACKAGE_DEPENDS "${CMAKE_MATCH_2}")
    else()
      list(APPEND QUILLFER_PACKAGE_DEPENDS ${libzip_package})
    endif()
  endif()
endif()
if(NOT QUILLFER_PACKAGE_DEPENDS MATCHES "zip")
  message(WARNING "no package found for ${QUILLFER_LIBZIP_SONAME}: the Debian package will not depend on it")
endif()
list(JOIN QUILLFER_PACKAGE_DEPENDS ", " QUILLFER_PACKAGE_DEPENDS)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quillfer)
set(CPACK_PACKAGE_VENDOR "Quillfer developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "GPS navigator for geocaching")
set(CPACK_PACKAGE_DESCRIPTION
  "Quillfer guides to geocaches with a GPS receiver on a serial port, over\n Bluetooth or through gpsd. It imports GPX pocket queries, LOC and KML\n files, shows the direction and distance to the next cache, records tracks\n and sounds an alarm when a cache is near. quillfer-tool converts and\n inspects tour files on the command line; quillfer-gpssim is a virtual\n GPS receiver for trying it out.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Quillfer developers <quillfer@example.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${QUILLFER_PACKAGE_DEPENDS}")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gpsd")
include(CPack)
