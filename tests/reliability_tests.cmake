# The engine under hostile conditions. mapping_guard.cpp (shared with the fuzz
# target) puts an inaccessible page behind every file mapping of this binary.
# POSIX only: the guard replaces mmap, and the rows fork, signal and setuid.
if(WIN32)
  return()
endif()
add_executable(reliability_test
  ${CMAKE_CURRENT_LIST_DIR}/reliability_test.cpp
  ${PROJECT_SOURCE_DIR}/fuzz/mapping_guard.cpp
)
target_include_directories(reliability_test PRIVATE ${PROJECT_SOURCE_DIR}/fuzz)
target_link_libraries(reliability_test PRIVATE qb_engine qb_cli qb_test_support GTest::gtest_main ${CMAKE_DL_LIBS})
# Row names, not printed parameters, name the table's tests.
gtest_discover_tests(reliability_test TEST_PREFIX "reliability." NO_PRETTY_VALUES DISCOVERY_TIMEOUT 60
  PROPERTIES TIMEOUT 300)
