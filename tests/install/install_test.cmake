# A per-user install checked end to end, in CMake's script mode:
#   cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DWORK_DIR=... -P install_test.cmake
cmake_minimum_required(VERSION 3.25)  # the project's policies, in script mode too

find_program(VALIDATE desktop-file-validate)
if(NOT VALIDATE)
  message(FATAL_ERROR "desktop-file-validate is missing: scripts/setup.sh installs desktop-file-utils")
endif()

# Installs into PREFIX with the environment given as VAR=VALUE (or --unset=VAR)
# and checks that the executable, the entry and the icon land where a desktop
# finds them, the entry naming the installed executable as EXEC.
function(install_case name prefix data_home exec)
  message(STATUS "case ${name}")
  # Only the application's component: a full install would replace the build
  # folder's install_manifest.txt, which the user may need to uninstall.
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env ${ARGN} ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix}
            --component quillbrook
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(SEND_ERROR "${name}: cmake --install failed (${rc}):\n${out}")
    return()
  endif()

  set(binary "${prefix}/quillbrook")
  execute_process(COMMAND test -f ${binary} -a -x ${binary} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(SEND_ERROR "${name}: no executable ${binary}")
  endif()

  set(icon "${data_home}/icons/hicolor/scalable/apps/quillbrook.svg")
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${SOURCE_DIR}/data/quillbrook.svg ${icon}
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(SEND_ERROR "${name}: the icon is not at ${icon}")
  endif()

  set(entry "${data_home}/applications/quillbrook.desktop")
  if(NOT EXISTS "${entry}")
    message(SEND_ERROR "${name}: no menu entry at ${entry}")
    return()
  endif()
  execute_process(COMMAND ${VALIDATE} ${entry} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0 OR NOT out STREQUAL "")
    message(SEND_ERROR "${name}: desktop-file-validate finds fault with the entry:\n${out}")
  endif()

  file(STRINGS "${entry}" lines ENCODING UTF-8)
  foreach(expected IN ITEMS "Exec=${exec}" "TryExec=${binary}" "Name=メモリマップドファイルを嗜んでみる"
                            "Icon=quillbrook" "Type=Application")
    if(NOT expected IN_LIST lines)
      message(SEND_ERROR "${name}: the entry lacks the line ${expected}")
    endif()
  endforeach()
  # What a launcher does with Exec: undo the string escape and the field code
  # escape, then split it as a shell would, into one word: the executable.
  string(REPLACE "\\\\" "\\" command "${exec}")
  string(REPLACE "%%" "%" command "${command}")
  execute_process(COMMAND sh -c "test -x ${command}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(SEND_ERROR "${name}: Exec=${exec} does not name ${binary}")
  endif()

  # Uninstalling removes what the manifest lists.
  file(STRINGS "${BUILD_DIR}/install_manifest_quillbrook.txt" listed ENCODING UTF-8)
  set(manifest "")
  foreach(path IN LISTS listed)
    cmake_path(NORMAL_PATH path)
    list(APPEND manifest "${path}")
  endforeach()
  foreach(installed IN ITEMS "${binary}" "${entry}" "${icon}")
    if(NOT installed IN_LIST manifest)
      message(SEND_ERROR "${name}: the install manifest does not list ${installed}")
    endif()
  endforeach()
endfunction()

file(REMOVE_RECURSE "${WORK_DIR}")

# The documented command: the user's default data folder, a prefix under it.
set(home "${WORK_DIR}/home")
install_case(default_data_home "${home}/.local/opt/quillbrook" "${home}/.local/share"
             "${home}/.local/opt/quillbrook/quillbrook"
             HOME=${home} --unset=XDG_DATA_HOME)

# XDG_DATA_HOME decides where the entry goes; a relative one is ignored.
install_case(xdg_data_home "${WORK_DIR}/opt/quillbrook" "${WORK_DIR}/data" "${WORK_DIR}/opt/quillbrook/quillbrook"
             HOME=${home} XDG_DATA_HOME=${WORK_DIR}/data)
install_case(relative_xdg_data_home "${WORK_DIR}/opt2/quillbrook" "${home}/.local/share"
             "${WORK_DIR}/opt2/quillbrook/quillbrook"
             HOME=${home} XDG_DATA_HOME=relative/data)

# A folder name a launcher would split or expand must reach it whole.
set(odd "${WORK_DIR}/アプリ (1) $x 100%")
install_case(quoted_prefix "${odd}" "${home}/.local/share" "\"${WORK_DIR}/アプリ (1) \\\\$x 100%%/quillbrook\""
             HOME=${home} --unset=XDG_DATA_HOME)

file(REMOVE_RECURSE "${WORK_DIR}")
