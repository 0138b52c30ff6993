# Installation for the current user. The application keeps its sample files
# beside its executable, so it goes to a folder of its own that the user can
# write; its menu entry and icon go to the user's XDG data folder, where
# desktops look for applications. One command does both:
#   cmake --install build --prefix ~/.local/opt/quillbrook
# Included from the top-level CMakeLists.txt after src/app.
if(NOT TARGET quillbrook OR WIN32)  # the Windows package is built elsewhere
  return()
endif()

# Not /usr/local: this installation is meant for one user, without root.
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
  set(CMAKE_INSTALL_PREFIX "$ENV{HOME}/.local/opt/quillbrook" CACHE PATH "Installation folder of Quillbrook" FORCE)
endif()

install(TARGETS quillbrook RUNTIME DESTINATION . COMPONENT quillbrook)
# The entry names the installed executable, known only at install time.
install(CODE "set(QB_DATA_SOURCE \"${CMAKE_CURRENT_LIST_DIR}\")\nset(QB_DATA_STAGING \"${CMAKE_BINARY_DIR}/data\")"
        COMPONENT quillbrook)
install(SCRIPT ${CMAKE_CURRENT_LIST_DIR}/desktop_entry.cmake COMPONENT quillbrook)
