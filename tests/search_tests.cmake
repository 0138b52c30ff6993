# The search core's tests; included from tests/CMakeLists.txt, which provides
# GoogleTest and the engine library.

# The plain-loop reference of the search contract, for the tests alone.
add_library(qb_search_reference STATIC ${CMAKE_CURRENT_LIST_DIR}/support/search_reference.cpp)
target_include_directories(qb_search_reference PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(qb_search_reference PUBLIC qb_engine)

add_executable(search_test ${CMAKE_CURRENT_LIST_DIR}/search_test.cpp)
target_link_libraries(search_test PRIVATE qb_engine qb_search_reference GTest::gtest GTest::gtest_main)
gtest_discover_tests(search_test DISCOVERY_TIMEOUT 60)
