# What an install puts where. POSIX: the GNU layout under any prefix, so that
# a package (/usr), a local install (/usr/local) and a per-user one
# (~/.local, whose share/ is the user's XDG data folder) all work the same;
# nothing is ever written outside DESTDIR + prefix. Windows: one flat folder,
# as its installer and zip hold it.
# Included from the top-level CMakeLists.txt after src/app.
include(GNUInstallDirs)

# The reverse-DNS name the desktop entry, the icon and the metainfo share.
set(QB_APP_ID "org.quillbrook.Quillbrook")

if(WIN32)
  install(TARGETS quillbrook-cli RUNTIME DESTINATION . COMPONENT applications)
  if(TARGET quillbrook)
    install(TARGETS quillbrook RUNTIME DESTINATION . COMPONENT applications)
  endif()
  # Notepad opens a .txt. Windows users get a README of their own, with the
  # line ends Windows tools expect.
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt COMPONENT applications)
  configure_file(${PROJECT_SOURCE_DIR}/data/README-windows.txt ${CMAKE_BINARY_DIR}/data/README.txt @ONLY
                 NEWLINE_STYLE CRLF)
  install(FILES ${CMAKE_BINARY_DIR}/data/README.txt DESTINATION . COMPONENT applications)
  return()
endif()

set(staging ${CMAKE_BINARY_DIR}/data)
file(MAKE_DIRECTORY ${staging})

install(TARGETS quillbrook-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Manual pages, gzipped as Debian ships them (man reads them either way); -n
# keeps the archive free of a time stamp, so equal sources give equal files.
find_program(QB_GZIP gzip REQUIRED)
set(man_pages quillbrook-cli)
if(TARGET quillbrook)
  list(APPEND man_pages quillbrook)
endif()
foreach(page IN LISTS man_pages)
  configure_file(${PROJECT_SOURCE_DIR}/docs/man/${page}.1 ${staging}/${page}.1 @ONLY)
  add_custom_command(OUTPUT ${staging}/${page}.1.gz
    COMMAND ${QB_GZIP} -9nc ${staging}/${page}.1 > ${staging}/${page}.1.gz
    DEPENDS ${staging}/${page}.1 ${PROJECT_SOURCE_DIR}/docs/man/${page}.1
    VERBATIM)
  list(APPEND man_outputs ${staging}/${page}.1.gz)
  install(FILES ${staging}/${page}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
# The command line's page in Japanese, for man under a Japanese locale.
file(MAKE_DIRECTORY ${staging}/ja)
configure_file(${PROJECT_SOURCE_DIR}/docs/man/ja/quillbrook-cli.1 ${staging}/ja/quillbrook-cli.1 @ONLY)
add_custom_command(OUTPUT ${staging}/ja/quillbrook-cli.1.gz
  COMMAND ${QB_GZIP} -9nc ${staging}/ja/quillbrook-cli.1 > ${staging}/ja/quillbrook-cli.1.gz
  DEPENDS ${staging}/ja/quillbrook-cli.1 ${PROJECT_SOURCE_DIR}/docs/man/ja/quillbrook-cli.1
  VERBATIM)
list(APPEND man_outputs ${staging}/ja/quillbrook-cli.1.gz)
install(FILES ${staging}/ja/quillbrook-cli.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/ja/man1)

install(FILES ${PROJECT_SOURCE_DIR}/docs/quillbrook-cli.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME quillbrook-cli)

# share/doc/quillbrook: the licence and the README; Debian's copyright file
# and change log, which its tools look for in that folder.
configure_file(${PROJECT_SOURCE_DIR}/data/changelog.in ${staging}/changelog @ONLY)
add_custom_command(OUTPUT ${staging}/changelog.gz
  COMMAND ${QB_GZIP} -9nc ${staging}/changelog > ${staging}/changelog.gz
  DEPENDS ${staging}/changelog
  VERBATIM)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/data/copyright
              ${staging}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quillbrook)

if(TARGET quillbrook)
  install(TARGETS quillbrook RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # Exec and TryExec name the program, not a path: a package, a local and a
  # per-user install (~/.local/bin is on the user's PATH) all find it there.
  configure_file(${PROJECT_SOURCE_DIR}/data/quillbrook.desktop.in ${staging}/${QB_APP_ID}.desktop @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/data/quillbrook.metainfo.xml.in ${staging}/${QB_APP_ID}.metainfo.xml @ONLY)
  install(FILES ${staging}/${QB_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${staging}/${QB_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

  # The icon: the SVG as drawn, and PNGs for the sizes menus ask for, made
  # from it at build time.
  find_program(QB_RSVG_CONVERT rsvg-convert REQUIRED)  # librsvg2-bin
  set(icons ${PROJECT_SOURCE_DIR}/data/quillbrook.svg)
  install(FILES ${PROJECT_SOURCE_DIR}/data/quillbrook.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME ${QB_APP_ID}.svg)
  foreach(size IN ITEMS 16 22 24 32 48 64 128 256)
    set(png ${staging}/icons/${size}/${QB_APP_ID}.png)
    add_custom_command(OUTPUT ${png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${staging}/icons/${size}
      COMMAND ${QB_RSVG_CONVERT} --width=${size} --height=${size} --keep-aspect-ratio
              --output=${png} ${PROJECT_SOURCE_DIR}/data/quillbrook.svg
      DEPENDS ${PROJECT_SOURCE_DIR}/data/quillbrook.svg
      VERBATIM)
    list(APPEND icons ${png})
    install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
endif()

add_custom_target(qb_data ALL DEPENDS ${man_outputs} ${staging}/changelog.gz ${icons})
