# Builds the Debian package from a build directory into a scratch directory and checks it:
# its name, that it holds the program, its monitor module, the manual page, the samples and
# the completion,
# that its Depends came from dpkg-shlibdeps, and that the packaged program runs.
# cmake -DBUILD_DIR=... -DOUT_DIR=... -DVERSION=... "-DSAMPLE_FILES=a;b" -DMONITOR_DIR=lib/orbel3d
#   -P check_package.cmake
foreach(tool dpkg-deb dpkg-shlibdeps file)
  find_program(found_${tool} ${tool})
  if(NOT found_${tool})
    if(DEFINED ENV{CI})
      message(FATAL_ERROR "${tool} is missing (under CI)")
    endif()
    message(STATUS "SKIPPED: ${tool} is missing")
    return()
  endif()
endforeach()

file(REMOVE_RECURSE ${OUT_DIR})
execute_process(COMMAND ${CMAKE_CPACK_COMMAND} -G DEB --config ${BUILD_DIR}/CPackConfig.cmake
    -B ${OUT_DIR}
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cpack failed: ${result}\n${output}")
endif()

execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE arch
  OUTPUT_STRIP_TRAILING_WHITESPACE)
set(deb ${OUT_DIR}/orbel3d_${VERSION}_${arch}.deb)
file(GLOB debs ${OUT_DIR}/*.deb)
if(NOT debs STREQUAL deb)
  message(FATAL_ERROR "expected ${deb}, cpack made: ${debs}")
endif()

execute_process(COMMAND dpkg-deb --contents ${deb} OUTPUT_VARIABLE contents RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "dpkg-deb --contents failed: ${result}")
endif()
set(expected ./usr/bin/orbel3d ./usr/${MONITOR_DIR}/orbel3d-monitor.so ./usr/share/man/man1/orbel3d.1
  ./usr/share/bash-completion/completions/orbel3d ./usr/share/locale/en/LC_MESSAGES/orbel3d.mo)
foreach(sample ${SAMPLE_FILES})
  list(APPEND expected ./usr/share/orbel3d/${sample})
endforeach()
# The files of the package: the last column of every line that is not a directory.
string(REGEX MATCHALL "[^\n]+" lines "${contents}")
set(files)
foreach(line ${lines})
  if(NOT line MATCHES "^d" AND line MATCHES " (\\./[^ ]+)$")
    list(APPEND files ${CMAKE_MATCH_1})
  endif()
endforeach()
list(SORT expected)
list(SORT files)
if(NOT files STREQUAL expected)
  message(FATAL_ERROR "the package holds:\n  ${files}\nexpected:\n  ${expected}")
endif()

execute_process(COMMAND dpkg-deb --field ${deb} Package Version Architecture Depends
  OUTPUT_VARIABLE fields)
foreach(field "Package: orbel3d" "Version: ${VERSION}" "Architecture: ${arch}")
  string(FIND "${fields}" "${field}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "no \"${field}\" in:\n${fields}")
  endif()
endforeach()
# dpkg-shlibdeps names the libraries' packages with versions; the C library and ncurses
# are what the program links, SDL, chafa and libsixel what its monitor module links.
if(NOT fields MATCHES "Depends: [^\n]*libc6 \\(>= [^)]+\\)")
  message(FATAL_ERROR "Depends without the C library's versioned package:\n${fields}")
endif()
foreach(library libncursesw6 libsdl2 libchafa libsixel)
  if(NOT fields MATCHES "Depends: [^\n]*${library}")
    message(FATAL_ERROR "Depends without ${library}:\n${fields}")
  endif()
endforeach()

# The packaged program runs from where it was unpacked.
file(REMOVE_RECURSE ${OUT_DIR}/root)
execute_process(COMMAND dpkg-deb -x ${deb} ${OUT_DIR}/root RESULT_VARIABLE result)
execute_process(COMMAND ${OUT_DIR}/root/usr/bin/orbel3d --version
  RESULT_VARIABLE result OUTPUT_VARIABLE version)
if(NOT result EQUAL 0 OR NOT version MATCHES "^ORBEL-3D Version ${VERSION}")
  message(FATAL_ERROR "the packaged orbel3d does not run: ${result} ${version}")
endif()
