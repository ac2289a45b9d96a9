# The Debian package: "cpack -G DEB" in the build folder (./dev.sh package).
set(QBK_PACKAGE_MAINTAINER "Quillbrook maintainers <maintainers@quillbrook.org>"
    CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quillbrook)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${QBK_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "password-protected notebook of rich-text pages in a tree")
set(CPACK_PACKAGE_DESCRIPTION
    "Quillbrook (岚石墨笺录) keeps notes as a tree of pages in one .qbk file,
protected by a password. Each page holds a formatted document with pictures
and links, and any number of attached files. Page documents and the tree are
compressed and scrambled under the password, and the file itself is encrypted
with SQLCipher under a key derived from it.

The interface is in Chinese. The package also holds qbk, a command-line tool
that reads and writes notebooks from scripts, and the help notebook.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# Libraries as dpkg-shlibdeps finds them in the binaries, and the one thing it cannot see:
# Qt loads its platform plugins (X11, Wayland) at run time, and the window cannot start
# without one. The Chinese fonts the window is laid out for and the icon theme it falls
# back on are recommended.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk, adwaita-icon-theme")
include(CPack)
