# The real application in a real X server (Xvfb), at scale 1 and at a device
# pixel ratio of 2. Screenshots go to <build>/artefacts/smoke-x<scale>/.
if(NOT QUILLBROOK_GUI)
  return()
endif()

find_package(X11 REQUIRED)
add_executable(qb_xprobe ${CMAKE_CURRENT_LIST_DIR}/smoke/xprobe.cpp)
target_link_libraries(qb_xprobe PRIVATE X11::X11)

foreach(scale IN ITEMS 1 2)
  add_test(NAME smoke_x${scale}
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/smoke/smoke_test.sh
            $<TARGET_FILE:quillbrook> $<TARGET_FILE:qb_xprobe> ${CMAKE_BINARY_DIR}/artefacts/smoke-x${scale} ${scale})
  # Every step of the script is bounded well below this; it is the last resort.
  set_tests_properties(smoke_x${scale} PROPERTIES TIMEOUT 120 RESOURCE_LOCK quillbrook_instance)
endforeach()

# The single-instance rule with the real executable: a silent second start,
# and a new start after the first was killed with SIGKILL.
add_test(NAME single_instance
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/smoke/instance_test.sh $<TARGET_FILE:quillbrook>)
set_tests_properties(single_instance PROPERTIES TIMEOUT 120)
