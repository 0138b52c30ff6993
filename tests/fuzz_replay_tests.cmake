# The fuzz target over its checked-in corpus: one test per input, run by a
# plain replay main() (no libFuzzer, no clang needed). A mismatch between the
# engine and the model aborts the replay and fails the test. POSIX only: the
# replay binary's mapping guard replaces mmap.
if(WIN32)
  return()
endif()
add_subdirectory(${PROJECT_SOURCE_DIR}/fuzz ${CMAKE_BINARY_DIR}/fuzz)

file(GLOB QB_FUZZ_CORPUS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/fuzz/corpus/*)
foreach(input IN LISTS QB_FUZZ_CORPUS)
  get_filename_component(name ${input} NAME)
  add_test(NAME fuzz_replay.${name} COMMAND engine_fuzz_replay ${input})
  set_tests_properties(fuzz_replay.${name} PROPERTIES TIMEOUT 60)
endforeach()
