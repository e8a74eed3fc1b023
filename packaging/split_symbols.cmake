# Run by CPack on the staged files before it builds the package, as Debian's
# dh_strip does: each binary's symbols go to a debug file named by its build
# ID, kept beside the package in debug/.build-id/ (gdb's
# `set debug-file-directory PACKAGE_FOLDER/debug` reads them), and the
# packaged binary is stripped of them and of the compiler's notes, with the
# objcopy and readelf of the toolchain that built them (CPACK_SVG_*).
file(GLOB_RECURSE binaries "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/libsvg-decoder.so"
     "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/svg-decoder-worker")
if(NOT binaries)
  message(FATAL_ERROR "no binaries to strip below ${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
endif()

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE failed OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(failed)
    message(FATAL_ERROR "${ARGN}: ${output}")
  endif()
endfunction()

# Only this package's binaries: earlier builds' debug files would no longer
# match the package beside them.
file(REMOVE_RECURSE "${CPACK_PACKAGE_DIRECTORY}/debug")
foreach(binary IN LISTS binaries)
  execute_process(COMMAND env LC_ALL=C "${CPACK_SVG_READELF}" -n "${binary}" OUTPUT_VARIABLE notes)
  if(NOT notes MATCHES "Build ID: ([0-9a-f][0-9a-f])([0-9a-f]+)")
    message(FATAL_ERROR "${binary} has no build ID to name its debug file by")
  endif()
  set(folder "${CPACK_PACKAGE_DIRECTORY}/debug/.build-id/${CMAKE_MATCH_1}")
  file(MAKE_DIRECTORY "${folder}")
  run("${CPACK_SVG_OBJCOPY}" --only-keep-debug --compress-debug-sections "${binary}" "${folder}/${CMAKE_MATCH_2}.debug")
  run("${CPACK_SVG_OBJCOPY}" --strip-unneeded --remove-section=.comment --remove-section=.note "${binary}")
endforeach()
