# The Debian package `tovrin`: CPack's DEB generator over the install rules, so the package holds
# exactly what `cmake --install` puts in place and takes its version from the project. The shared
# libraries the programs link (Qt, ICU, the C++ runtime, xcb) become dependencies through
# dpkg-shlibdeps; what the window loads at run time without linking it is named here.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tovrin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "remove duplicate lines, extract or separate matching lines of text files")
set(CPACK_PACKAGE_DESCRIPTION
    "Tovrin文本数据筛选器 (Tovrin text data filter) cleans text files that hold one item per\n"
    "line: names, numbers, addresses, keywords. It removes duplicate lines (sorted by the\n"
    "locale's collation, letter case ignored), extracts the lines that begin with, end with or\n"
    "contain a text, and separates matching lines from the others.\n"
    "\n"
    "The package holds the window (tovrin) and its command-line companion (tovrin-lines).")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGE_CONTACT "Tovrin <tovrin@users.noreply.github.com>")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://github.com/tovrin/tovrin)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE OFF)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(TARGET tovrin)
  # The xcb platform plugin and the JPEG image plugin come with libqt6gui6, which the window
  # links. Qt's Chinese texts for its dialogs and buttons, and a Song-style face that shows the
  # form's Chinese text, are loaded without being linked.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-translations-l10n, fonts-arphic-uming")
endif()
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS man-db)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS bash-completion)
include(CPack)
