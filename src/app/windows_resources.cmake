# quillbrook.exe (a window program, no console) and quillbrook-cli.exe: their
# resources, the icon made at build time from data/quillbrook.svg, the
# version information and, for the window, an application manifest.
find_program(QB_RSVG_CONVERT rsvg-convert REQUIRED)  # librsvg2-bin
find_program(QB_ICOTOOL icotool REQUIRED)            # icoutils
set(qb_res ${CMAKE_CURRENT_BINARY_DIR}/resources)
set(qb_icon_sizes 16 24 32 48 64 256)
set(qb_icon_pngs)
set(qb_icon_commands)
foreach(size IN LISTS qb_icon_sizes)
  list(APPEND qb_icon_pngs ${qb_res}/icon-${size}.png)
  list(APPEND qb_icon_commands
    COMMAND ${QB_RSVG_CONVERT} -w ${size} -h ${size} -o ${qb_res}/icon-${size}.png ${PROJECT_SOURCE_DIR}/data/quillbrook.svg)
endforeach()
# The 256-pixel image stays PNG inside the icon, as Windows expects it.
list(FILTER qb_icon_pngs EXCLUDE REGEX "icon-256")
add_custom_command(OUTPUT ${qb_res}/quillbrook.ico
  COMMAND ${CMAKE_COMMAND} -E make_directory ${qb_res}
  ${qb_icon_commands}
  COMMAND ${QB_ICOTOOL} -c -o ${qb_res}/quillbrook.ico ${qb_icon_pngs} -r ${qb_res}/icon-256.png
  DEPENDS ${PROJECT_SOURCE_DIR}/data/quillbrook.svg
  COMMENT "Making quillbrook.ico from data/quillbrook.svg"
  VERBATIM)
# The installer shows the same icon; scripts/package_windows.sh finds it here.
add_custom_target(quillbrook_icon DEPENDS ${qb_res}/quillbrook.ico)

# The copyright line as the licence words it.
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE qb_rc_copyright REGEX "^Copyright " LIMIT_COUNT 1)

# qb_executable_resources(<target> <description> [<manifest>])
function(qb_executable_resources target description)
  set(qb_rc_name ${target})
  set(qb_rc_description ${description})
  set(qb_rc_manifest "")
  set(qb_depends ${qb_res}/quillbrook.ico)
  if(ARGC GREATER 2)
    configure_file(${CMAKE_CURRENT_SOURCE_DIR}/${ARGV2}.in ${qb_res}/${ARGV2} @ONLY)
    set(qb_rc_manifest "CREATEPROCESS_MANIFEST_RESOURCE_ID RT_MANIFEST \"${qb_res}/${ARGV2}\"")
    list(APPEND qb_depends ${qb_res}/${ARGV2})
  endif()
  configure_file(${CMAKE_CURRENT_SOURCE_DIR}/quillbrook.rc.in ${qb_res}/${target}.rc @ONLY)
  target_sources(${target} PRIVATE ${qb_res}/${target}.rc)
  set_source_files_properties(${qb_res}/${target}.rc PROPERTIES OBJECT_DEPENDS "${qb_depends}")
endfunction()

qb_executable_resources(quillbrook-cli "Quillbrook command line")
if(TARGET quillbrook)
  set_target_properties(quillbrook PROPERTIES WIN32_EXECUTABLE ON)
  qb_executable_resources(quillbrook "Quillbrook" quillbrook.exe.manifest)
endif()
