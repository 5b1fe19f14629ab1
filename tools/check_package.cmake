# Builds the Debian packages from a build directory into a scratch directory and checks them:
# orbel3d holds the program, the manual pages, the samples, the completion and its documents,
# orbel3d-monitor the monitor module and its documents; their Depends came from
# dpkg-shlibdeps, and only the monitor's name what the window and the terminal picture link;
# neither calls ldconfig; the German descriptions translate the packages' English ones; the
# packaged program runs.
# cmake -DBUILD_DIR=... -DOUT_DIR=... -DVERSION=... "-DSAMPLE_FILES=a;b"
#   -DMONITOR_DIR=lib/<triplet>/orbel3d -DTRANSLATIONS=.../Translation-de -P check_package.cmake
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
set(monitor_deb ${OUT_DIR}/orbel3d-monitor_${VERSION}_${arch}.deb)
file(GLOB debs ${OUT_DIR}/*.deb)
list(SORT debs)
if(NOT debs STREQUAL "${monitor_deb};${deb}")
  message(FATAL_ERROR "expected ${deb} and ${monitor_deb}, cpack made: ${debs}")
endif()

# The files of a package: the last column of every line that is not a directory.
function(package_files deb out)
  execute_process(COMMAND dpkg-deb --contents ${deb} OUTPUT_VARIABLE contents
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "dpkg-deb --contents ${deb} failed: ${result}")
  endif()
  string(REGEX MATCHALL "[^\n]+" lines "${contents}")
  set(files)
  foreach(line ${lines})
    if(NOT line MATCHES "^d" AND line MATCHES " (\\./[^ ]+)$")
      list(APPEND files ${CMAKE_MATCH_1})
    endif()
  endforeach()
  list(SORT files)
  set(${out} ${files} PARENT_SCOPE)
endfunction()

set(expected ./usr/bin/orbel3d ./usr/share/man/man1/orbel3d.1.gz
  ./usr/share/man/de/man1/orbel3d.1.gz ./usr/share/bash-completion/completions/orbel3d
  ./usr/share/doc/orbel3d/copyright ./usr/share/doc/orbel3d/changelog.gz
  ./usr/share/locale/en/LC_MESSAGES/orbel3d.mo)
foreach(sample ${SAMPLE_FILES})
  list(APPEND expected ./usr/share/orbel3d/${sample})
endforeach()
set(expected_monitor ./usr/${MONITOR_DIR}/orbel3d-monitor.so
  ./usr/share/doc/orbel3d-monitor/copyright ./usr/share/doc/orbel3d-monitor/changelog.gz)
foreach(name orbel3d orbel3d-monitor)
  set(file ${OUT_DIR}/${name}_${VERSION}_${arch}.deb)
  set(want ${expected})
  if(name STREQUAL "orbel3d-monitor")
    set(want ${expected_monitor})
  endif()
  list(SORT want)
  package_files(${file} files)
  if(NOT files STREQUAL want)
    message(FATAL_ERROR "${file} holds:\n  ${files}\nexpected:\n  ${want}")
  endif()
  # No maintainer scripts and no triggers: nothing here is a library ldconfig would see.
  execute_process(COMMAND dpkg-deb --ctrl-tarfile ${file} COMMAND tar -t
    OUTPUT_VARIABLE control RESULT_VARIABLE result)
  if(NOT result EQUAL 0 OR NOT control MATCHES "control" OR
     control MATCHES "postinst|postrm|preinst|prerm|triggers|shlibs")
    message(FATAL_ERROR "${file}'s control archive: ${result}\n${control}")
  endif()
endforeach()

# dpkg-shlibdeps names the libraries' packages with versions. The program links the C
# library and ncurses and none of the window's libraries; the module links those and needs
# the program of its own version.
macro(fields_of deb out)
  execute_process(COMMAND dpkg-deb --field ${deb} Package Version Architecture Depends
    Recommends Maintainer OUTPUT_VARIABLE ${out})
endmacro()
# Each field after `text` a whole line of it.
function(expect_fields text)
  foreach(field ${ARGN})
    string(FIND "${text}" "${field}\n" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "no \"${field}\" in:\n${text}")
    endif()
  endforeach()
endfunction()
fields_of(${deb} fields)
fields_of(${monitor_deb} monitor_fields)
expect_fields("${fields}" "Package: orbel3d" "Version: ${VERSION}" "Architecture: ${arch}"
  "Recommends: orbel3d-monitor")
expect_fields("${monitor_fields}" "Package: orbel3d-monitor" "Version: ${VERSION}"
  "Architecture: ${arch}")
foreach(text "${fields}" "${monitor_fields}")
  if(NOT text MATCHES "Depends: [^\n]*libc6 \\(>= [^)]+\\)")
    message(FATAL_ERROR "Depends without the C library's versioned package:\n${text}")
  endif()
  if(text MATCHES "Maintainer: [^\n]*localhost" OR NOT text MATCHES "Maintainer: [^\n]+ <[^@>]+@[^>]+\\.[a-z]+>")
    message(FATAL_ERROR "no real Maintainer:\n${text}")
  endif()
endforeach()
if(NOT fields MATCHES "Depends: [^\n]*libncursesw6")
  message(FATAL_ERROR "orbel3d's Depends without libncursesw6:\n${fields}")
endif()
if(NOT monitor_fields MATCHES "Depends: [^\n]*orbel3d \\(= ${VERSION}\\)")
  message(FATAL_ERROR "orbel3d-monitor's Depends without orbel3d (= ${VERSION}):\n${monitor_fields}")
endif()
foreach(library libsdl2 libchafa libsixel libglib)
  if(fields MATCHES "Depends: [^\n]*${library}")
    message(FATAL_ERROR "orbel3d depends on ${library}, which only the monitor module needs:\n${fields}")
  endif()
  if(NOT monitor_fields MATCHES "Depends: [^\n]*${library}")
    message(FATAL_ERROR "orbel3d-monitor's Depends without ${library}:\n${monitor_fields}")
  endif()
endforeach()

# A translation belongs to one English text: its Description-md5 is that of the package's
# Description (the field's lines as the control file has them, each ending in a newline).
file(READ ${TRANSLATIONS} translations)
foreach(name orbel3d orbel3d-monitor)
  execute_process(COMMAND dpkg-deb --field ${OUT_DIR}/${name}_${VERSION}_${arch}.deb Description
    OUTPUT_VARIABLE description)
  string(MD5 md5 "${description}")
  string(FIND "${translations}" "Package: ${name}\nDescription-md5: ${md5}\nDescription-de: " at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${TRANSLATIONS} has no German description of ${name}'s English one "
      "(Description-md5: ${md5}):\n${description}")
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
