# quillbrook.exe: a window program (no console), with its resources: the
# icon, made at build time from data/quillbrook.svg, an application manifest
# and the version information.
set_target_properties(quillbrook PROPERTIES WIN32_EXECUTABLE ON)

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

configure_file(${CMAKE_CURRENT_SOURCE_DIR}/quillbrook.exe.manifest.in ${qb_res}/quillbrook.exe.manifest @ONLY)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/quillbrook.rc.in ${qb_res}/quillbrook.rc @ONLY)
target_sources(quillbrook PRIVATE ${qb_res}/quillbrook.rc)
set_source_files_properties(${qb_res}/quillbrook.rc PROPERTIES
  OBJECT_DEPENDS "${qb_res}/quillbrook.ico;${qb_res}/quillbrook.exe.manifest")
