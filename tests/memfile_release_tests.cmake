# The engine object releases its file when an exception cuts a call short; its
# own binary, since it replaces the global operator new.
add_executable(memfile_release_test ${CMAKE_CURRENT_LIST_DIR}/memfile_release_test.cpp)
target_link_libraries(memfile_release_test PRIVATE qb_engine qb_test_support GTest::gtest_main)
# The replacement new allocates with malloc and its delete frees: GCC cannot
# see that the pair matches where it inlines them.
target_compile_options(memfile_release_test PRIVATE -Wno-mismatched-new-delete)
gtest_discover_tests(memfile_release_test DISCOVERY_TIMEOUT 60)
