# Packages of what data/install.cmake installs. On Linux a Debian package
# (CPack's DEB generator); configure with -DCMAKE_INSTALL_PREFIX=/usr so that
# the paths the manual pages name are the package's. On Windows the installer
# is made by scripts/package_windows.sh with makensis (cmake/quillbrook.nsi),
# and a zip of the same files by CPack's ZIP generator.
# Included from the top-level CMakeLists.txt after data/install.cmake.
set(CPACK_PACKAGE_NAME quillbrook)
set(CPACK_PACKAGE_VENDOR "The Quillbrook developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "count and replace text through a memory-mapped view")
set(CPACK_PACKAGE_CONTACT "Quillbrook maintainers <maintainers@quillbrook.org>")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://quillbrook.org/")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
# The tests, the benchmarks and GoogleTest install nothing; only what
# data/install.cmake lists goes in, stripped of its debugging symbols.
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CHECKSUM SHA256)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME quillbrook-${PROJECT_VERSION}-win64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # The dependencies are what dpkg-shlibdeps finds the binaries need.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
      "Quillbrook counts the occurrences of a text in a file, writes a copy of the\n"
      "file with every occurrence replaced, and makes byte edits in place, all\n"
      "through a memory-mapped view of the whole file. File contents are bytes in\n"
      "the Japanese code page 932. The window's interface is in Japanese.\n"
      "\n"
      "The package holds the window (quillbrook) and the command line\n"
      "(quillbrook-cli), which runs without a display.")
  string(JOIN "" CPACK_DEBIAN_PACKAGE_DESCRIPTION ${CPACK_DEBIAN_PACKAGE_DESCRIPTION})
  # Control files and folders with the modes Debian's tools expect.
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
      OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endif()

include(CPack)
