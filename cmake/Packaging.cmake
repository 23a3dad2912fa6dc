# The Debian package of the program, made from the install rules by
# `cpack -G DEB` in the build folder.  Library dependencies are read from
# the executable by dpkg-shlibdeps; the entries below are the ones no
# linker can see.

include(GNUInstallDirs)

set(CPACK_PACKAGE_CONTACT "Corvanti <corvanti@users.noreply.github.com>")

# Debian wants the licence and a compressed change log in the package's
# documentation folder.
install(FILES "${PROJECT_SOURCE_DIR}/LICENSE" DESTINATION "${CMAKE_INSTALL_DOCDIR}" RENAME copyright)
execute_process(COMMAND date -u -R -d "${PIXHARBOR_RELEASE_DATE}" OUTPUT_VARIABLE PIXHARBOR_CHANGELOG_DATE
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
set(changelog "${PROJECT_BINARY_DIR}/packaging/changelog")
configure_file("${CMAKE_CURRENT_LIST_DIR}/changelog.Debian.in" "${changelog}" @ONLY)
find_program(GZIP gzip REQUIRED)
add_custom_command(
  OUTPUT "${changelog}.gz"
  COMMAND "${GZIP}" -9 -n -f -k "${changelog}"
  DEPENDS "${changelog}"
  COMMENT "Compressing the change log"
  VERBATIM)
add_custom_target(pixharbor_changelog ALL DEPENDS "${changelog}.gz")
install(FILES "${changelog}.gz" DESTINATION "${CMAKE_INSTALL_DOCDIR}")

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "pixharbor")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Corvanti")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "find pictures through an image search and save them")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://github.com/corvanti/pixharbor")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "pixharbor")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_NAME "pixharbor")
set(CPACK_DEBIAN_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_DEBIAN_PACKAGE_RELEASE "")
set(CPACK_DEBIAN_PACKAGE_SECTION "graphics")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${CPACK_PACKAGE_HOMEPAGE_URL}")
# The extended description; CPack puts the summary line above it, indents
# it and marks the empty line as Debian wants.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Pixharbor is a small one-window program that finds pictures through a web
image search and saves them into a folder of your choice. It lists every
picture address of the result page, can leave out addresses holding given
words, and downloads the listed pictures with one click, keeping only files
that really are pictures.

A file that was in the folder before is never overwritten or deleted.
Pixharbor has no settings, keeps no state and sends no telemetry.")

set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What the program uses at run time besides its libraries, which those
# libraries only recommend:
# - ca-certificates: https servers are verified against the system's trust
#   store, which only ca-certificates fills; without it every search fails.
# - librsvg2-common: gdk-pixbuf's SVG loader.  On a screen of a font
#   resolution other than 96, 120 or 144 dpi the program draws its button
#   pictures from their SVG drawings at the size needed, and GTK draws the
#   theme's symbolic icons (the warning signs among them) from their SVG
#   files at sizes between the theme's pictures; without the loader both
#   are scaled from smaller pictures, blurred.
# - glib-networking: GIO's proxy resolvers, which read the desktop's proxy
#   settings and the proxy variables.  Without them GIO answers "no proxy"
#   for every address, and the program would go round the proxy the desktop
#   names.
# - libcurl4: the HTTP client.  The program loads it when its first request
#   is made, so the libraries it links do not name it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "ca-certificates, librsvg2-common, glib-networking, libcurl4 (>= ${CURL_VERSION_STRING})")
# The open-folder button asks GIO to open the folder with the application
# the desktop has registered for folders; every desktop has one, and the
# program works without it.  So a file manager is only suggested.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "nautilus | thunar | pcmanfm | caja | nemo | dolphin | pcmanfm-qt")

include(CPack)
