# The search core's tests; included from tests/CMakeLists.txt, which provides
# GoogleTest and the engine library.
add_executable(search_test ${CMAKE_CURRENT_LIST_DIR}/search_test.cpp)
target_link_libraries(search_test PRIVATE qb_engine qb_test_support GTest::gtest GTest::gtest_main)
gtest_discover_tests(search_test DISCOVERY_TIMEOUT 60)
