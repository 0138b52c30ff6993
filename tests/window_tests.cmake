if(NOT QUILLBROOK_GUI)
  return()
endif()

add_library(qb_qt_test_support STATIC qt_support.cpp)
target_include_directories(qb_qt_test_support PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(qb_qt_test_support PUBLIC qb_forms Qt6::Widgets GTest::gtest)

foreach(suite window common)
  add_executable(${suite}_test ${suite}_test.cpp)
  target_link_libraries(${suite}_test PRIVATE qb_window qb_common qb_test_support qb_qt_test_support Qt6::Test)
  gtest_discover_tests(${suite}_test DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" RESOURCE_LOCK quillbrook_instance)
endforeach()
