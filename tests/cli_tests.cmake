# The command line: in process through cli::Run, and the real executable.
add_executable(cli_test ${CMAKE_CURRENT_LIST_DIR}/cli_test.cpp)
target_link_libraries(cli_test PRIVATE qb_cli qb_test_support GTest::gtest_main)
# On Windows the executable sits beside the test, which finds it there.
if(WIN32)
  set(QB_CLI_PATH "$<TARGET_FILE_NAME:quillbrook-cli>")
else()
  set(QB_CLI_PATH "$<TARGET_FILE:quillbrook-cli>")
endif()
target_compile_definitions(cli_test PRIVATE QB_CLI_PATH="${QB_CLI_PATH}"
                                            QB_PROJECT_VERSION="${PROJECT_VERSION}")
add_dependencies(cli_test quillbrook-cli)
gtest_discover_tests(cli_test DISCOVERY_TIMEOUT 60)
