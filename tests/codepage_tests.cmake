# The conversion between UTF-8 and code page 932.
add_executable(codepage_test ${CMAKE_CURRENT_LIST_DIR}/codepage_test.cpp)
target_link_libraries(codepage_test PRIVATE qb_codepage qb_test_support GTest::gtest_main)
gtest_discover_tests(codepage_test DISCOVERY_TIMEOUT 60)
