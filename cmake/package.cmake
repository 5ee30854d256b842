# The Debian package: `cpack -G DEB` in a build configured with -DCMAKE_INSTALL_PREFIX=/usr
# (scripts/package.sh does both) makes doviv3_<version>_amd64.deb, with its dependencies
# computed by dpkg-shlibdeps from what its programs and libraries link.
include(GNUInstallDirs)
set(doviv3_doc_dir ${CMAKE_INSTALL_DATADIR}/doc/doviv3)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/debian/copyright DESTINATION ${doviv3_doc_dir})
configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/changelog.in ${PROJECT_BINARY_DIR}/packaging/changelog @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/packaging/changelog DESTINATION ${doviv3_doc_dir})
install(FILES ${PROJECT_SOURCE_DIR}/packaging/debian/lintian-overrides
    DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME doviv3)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME doviv3)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "doviv3 developers <support@example.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "embeddable MP3 player control for Qt, with a player and converter")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "The DOVIV3 control plays MPEG audio (MPEG-1, 2 and 2.5, layers I, II
and III) in a Qt application and converts MP3 files to WAV and other PCM
files. It carries its decoding engine (libmad) inside itself and plays
through the sound server (PulseAudio or PipeWire) or SDL2.
.
This package holds the control library with its header, CMake package
and pkg-config file, the terminal program doviv3, the demo window
doviv3-player, the Qt Designer plugin and the QML module Doviv3.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://example.com/doviv3")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The control library's shlibs entry and the loader cache's trigger are the package's own:
# CPack's would call ldconfig from maintainer scripts.
configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/shlibs.in ${PROJECT_BINARY_DIR}/packaging/shlibs @ONLY)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/packaging/shlibs ${PROJECT_SOURCE_DIR}/packaging/debian/triggers)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# What dpkg-shlibdeps cannot see: the engine is written out and loaded at run time, and it
# links libmad and libid3tag (zlib through it); the sound server's client and SDL are loaded
# when the audio device is first used. SDL is for machines without a sound server.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libmad0, libid3tag0, zlib1g, libpulse0")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libsdl2-2.0-0")
set(CPACK_STRIP_FILES ON)
# The manual page and the changelog are compressed in the package, as Debian keeps them.
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/package_compress.cmake)
include(CPack)
