# Sources of the search core, listed apart so that the search can grow
# per-architecture files without touching the engine's own list. The x86
# kernels compile to nothing elsewhere, so the list is the same everywhere.
set(QB_SEARCH_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/search.cpp
  ${CMAKE_CURRENT_LIST_DIR}/search_portable.cpp
  ${CMAKE_CURRENT_LIST_DIR}/search_x86.cpp
  ${CMAKE_CURRENT_LIST_DIR}/search_reference.cpp
)
