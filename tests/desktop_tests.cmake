# The window as a desktop user meets it (accessible names, keyboard, faces,
# Japanese dialog buttons, wait cursor, file drops), offscreen. The C locale
# shows that the Japanese buttons do not depend on the user's locale.
if(NOT QUILLBROOK_GUI)
  return()
endif()

add_executable(desktop_test ${CMAKE_CURRENT_LIST_DIR}/desktop_test.cpp)
target_link_libraries(desktop_test PRIVATE qb_window qb_test_support Qt6::Test GTest::gtest)
gtest_discover_tests(desktop_test
  DISCOVERY_TIMEOUT 60
  PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LANG=C;LC_ALL=C;LANGUAGE="
    RESOURCE_LOCK quillbrook_instance)
