# quillbrook.exe: a window program (no console), with its resources: the
# icon, made at build time from data/quillbrook.svg, an application manifest
# and the version information.
set_target_properties(quillbrook PROPERTIES WIN32_EXECUTABLE ON)
