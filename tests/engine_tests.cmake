# The mapped-file engine through its public methods, on real files.
add_executable(engine_test ${CMAKE_CURRENT_LIST_DIR}/engine_test.cpp)
if(WIN32)
  target_sources(engine_test PRIVATE ${CMAKE_CURRENT_LIST_DIR}/engine_test_win32.cpp)
endif()
target_link_libraries(engine_test PRIVATE qb_engine qb_test_support GTest::gtest_main)
gtest_discover_tests(engine_test DISCOVERY_TIMEOUT 60)
