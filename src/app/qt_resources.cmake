# quillbrook on Qt: the window's icon compiled into the executable, as the
# Windows build carries it in its resources, so that the window shows it
# wherever the program runs from. PNGs made at build time from
# data/quillbrook.svg, at the sizes window managers ask for.
find_program(QB_RSVG_CONVERT rsvg-convert REQUIRED)  # librsvg2-bin
set(qb_res ${CMAKE_CURRENT_BINARY_DIR}/resources)
set(qb_icon_pngs)
foreach(size IN ITEMS 16 24 32 48 64 128 256)
  set(png ${qb_res}/icon/${size}.png)
  add_custom_command(OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${qb_res}/icon
    COMMAND ${QB_RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${PROJECT_SOURCE_DIR}/data/quillbrook.svg
    DEPENDS ${PROJECT_SOURCE_DIR}/data/quillbrook.svg
    VERBATIM)
  list(APPEND qb_icon_pngs ${png})
endforeach()
set_source_files_properties(${qb_icon_pngs} PROPERTIES GENERATED TRUE)
# :/icon/<size>.png, where the toolkit layer looks for the window's icon.
qt_add_resources(quillbrook window_icon PREFIX / BASE ${qb_res} FILES ${qb_icon_pngs})
