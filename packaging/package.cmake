# Installing and the Debian package: `make package` builds the `zest_icons` and `zest_docs`
# targets with the program, then runs CPack in the build folder. Kept out of the default build,
# so a development build needs none of the packaging tools (rsvg-convert, gzip).
include(GNUInstallDirs)

set(ZEST_APP_ID_NAME com.corvane.zest)
set(ZEST_PACKAGE_STAGE ${CMAKE_BINARY_DIR}/package-stage)

install(TARGETS zest RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES assets/${ZEST_APP_ID_NAME}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES assets/${ZEST_APP_ID_NAME}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES assets/icons/zest.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME ${ZEST_APP_ID_NAME}.svg)

# The bitmap sizes desktops look for first, drawn from the one SVG.
set(ZEST_ICON_PNGS)
foreach(size 16 22 24 32 48 64 128 256 512)
  set(png ${ZEST_PACKAGE_STAGE}/icons/${size}/${ZEST_APP_ID_NAME}.png)
  add_custom_command(
    OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${ZEST_PACKAGE_STAGE}/icons/${size}
    COMMAND rsvg-convert --width ${size} --height ${size} --output ${png} ${CMAKE_SOURCE_DIR}/assets/icons/zest.svg
    DEPENDS ${CMAKE_SOURCE_DIR}/assets/icons/zest.svg
    COMMENT "Drawing the ${size} px icon"
    VERBATIM)
  list(APPEND ZEST_ICON_PNGS ${png})
  install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
add_custom_target(zest_icons DEPENDS ${ZEST_ICON_PNGS})

# Debian wants the changelog and the manual page compressed reproducibly (-n: no name or time
# stamp inside).
set(ZEST_DOCS_GZ)
foreach(doc changelog zest.1)
  set(gz ${ZEST_PACKAGE_STAGE}/${doc}.gz)
  add_custom_command(
    OUTPUT ${gz}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${ZEST_PACKAGE_STAGE}
    COMMAND sh -c "gzip -9n < \"$0\" > \"$1\"" ${CMAKE_SOURCE_DIR}/packaging/${doc} ${gz}
    DEPENDS ${CMAKE_SOURCE_DIR}/packaging/${doc}
    VERBATIM)
  list(APPEND ZEST_DOCS_GZ ${gz})
endforeach()
add_custom_target(zest_docs DEPENDS ${ZEST_DOCS_GZ})
set(ZEST_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/zest)
install(FILES ${ZEST_PACKAGE_STAGE}/changelog.gz packaging/copyright DESTINATION ${ZEST_DOC_DIR})
install(FILES ${ZEST_PACKAGE_STAGE}/zest.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES assets/fonts/JetBrainsMono-OFL.txt assets/fonts/Roboto-OFL.txt assets/fonts/Shabnam-OFL.txt
        DESTINATION ${ZEST_DOC_DIR}/fonts)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zest)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_CONTACT "Corvane Zest developers <zest@corvane.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "text pad that transforms text with scripts")
# The summary above is the description's first line; this is the rest.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "A translucent pad that comes and goes with a system-wide hotkey. Text typed or\n\
pasted into it is transformed by scripts picked from a searchable palette:\n\
encoders, decoders, formatters, converters, hashes and the user's own\n\
JavaScript. Tabs are kept across runs, closed tabs go to a library of notes,\n\
and everything works offline; with an API key, snippets and preferences sync\n\
through Zest Cloud.")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# The runtime libraries, read from the binary by dpkg-shlibdeps: never a build-only package.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The key lives in a Secret Service, and the window icon is drawn from the SVG: both are
# looked up at run time, so no library dependency names them.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring | keepassxc, librsvg2-common")
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
