# The message texts, byte for byte; Qt-free like the library they test.
add_executable(messages_test ${CMAKE_CURRENT_LIST_DIR}/messages_test.cpp)
target_link_libraries(messages_test PRIVATE qb_messages qb_test_support GTest::gtest_main)
gtest_discover_tests(messages_test DISCOVERY_TIMEOUT 60)
