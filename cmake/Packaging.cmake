# `cpack` (in the build folder) makes a Debian package and a .tar.gz of an
# installed tree. The .deb installs under /usr and computes its dependencies
# with dpkg-shlibdeps; the archive unpacks to bin/ and share/ (a prefix of its own).
set(CPACK_PACKAGE_NAME zelkora)
set(CPACK_PACKAGE_VENDOR "Zelkora Team")
set(CPACK_PACKAGE_CONTACT "Zelkora Team <feedback@zelkora.org>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "file encryption with classic ciphers, string and file digests")
# Debian wants the extended description in lines of at most 80 characters.
set(CPACK_PACKAGE_DESCRIPTION
    "Zelkora encrypts and decrypts batches of files with nineteen symmetric
ciphers keyed from a password through ten hash functions, hashes typed strings
and lists the digests of a file. The package holds the Qt window (zelkora),
the command-line companion (zelkora-cli), their manual pages, bash completion
and the file managers' actions.")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://zelkora.org")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_GENERATOR DEB TGZ)
set(CPACK_STRIP_FILES ON)
set(CPACK_OUTPUT_FILE_PREFIX packages)
set(CPACK_SOURCE_IGNORE_FILES "/[.]git/" "/build.*/")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt's own texts (Yes/No, the file dialogs) in the window's language, Russian by default.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS qt6-translations-l10n)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Zelkora Team <feedback@zelkora.org>")

# The .deb installs under /usr; the archive keeps its own prefix.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/CPackGenerators.cmake)
include(CPack)
