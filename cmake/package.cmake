# The Debian package of what `cmake --install` puts in place: `cpack -G DEB` in the build folder
# makes quillmark_VERSION_ARCH.deb, installed under /usr, its dependencies read from the
# programs by dpkg-shlibdeps.
set(CPACK_PACKAGE_NAME quillmark)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Quillmark")
set(QM_MAINTAINER "Quillmark developers <quillmark@example.org>" CACHE STRING
    "Maintainer field of the Debian package")
set(CPACK_PACKAGE_CONTACT "${QM_MAINTAINER}")
# The Debian revision: changelog.Debian.gz tells the package's own changes.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "hard-disk change tracker for the terminal")
set(CPACK_PACKAGE_DESCRIPTION "\
qmk scans the drives into dated tracker files, compares a new scan (or a
second tracker file) with an older one, writes a paged change report, shows
it in the lister and prints it; qmk /SCAN runs the daily scan from cron.
qmklist is its full-screen text-file lister, also usable on its own. Both are
text-mode programs of 80 x 25 cells for any terminal.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libcrypto is loaded when a run first hashes, so the programs do not name it themselves.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libssl3 | libssl3t64")
# Reports print through lp when it is installed.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS cups-client)
include(CPack)
