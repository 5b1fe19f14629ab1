# Installs the build into a prefix of its own and checks what lands there: exactly the
# program, its monitor module, the sample pictures (the same bytes the build made), the
# English and the German manual page, the bash completion, the English catalogue and each
# package's documents, that the installed program runs and finds the catalogue, and that it
# links nothing of what only the module needs.
# cmake -DBUILD_DIR=... -DPREFIX=... -DSAMPLES_DIR=... -DSAMPLE_FILES=a;b -DMONITOR_DIR=lib/orbel3d
#   -P check_install.cmake
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
  RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()

set(expected bin/orbel3d ${MONITOR_DIR}/orbel3d-monitor.so share/man/man1/orbel3d.1.gz
  share/man/de/man1/orbel3d.1.gz share/bash-completion/completions/orbel3d
  share/locale/en/LC_MESSAGES/orbel3d.mo)
foreach(package orbel3d orbel3d-monitor)
  list(APPEND expected share/doc/${package}/copyright share/doc/${package}/changelog.gz)
endforeach()
foreach(sample ${SAMPLE_FILES})
  list(APPEND expected share/orbel3d/${sample})
endforeach()
list(SORT expected)
file(GLOB_RECURSE installed RELATIVE ${PREFIX} ${PREFIX}/*)
list(SORT installed)
if(NOT installed STREQUAL expected)
  message(FATAL_ERROR "installed:\n  ${installed}\nexpected:\n  ${expected}")
endif()

foreach(sample ${SAMPLE_FILES})
  file(SHA256 ${SAMPLES_DIR}/${sample} built)
  file(SHA256 ${PREFIX}/share/orbel3d/${sample} copy)
  if(NOT built STREQUAL copy)
    message(FATAL_ERROR "share/orbel3d/${sample} differs from the build's sample")
  endif()
endforeach()

# Each page in its language's place: English in man1, German in de/man1.
foreach(page "man1;SYNOPSIS" "de/man1;ÜBERSICHT")
  list(GET page 0 dir)
  list(GET page 1 heading)
  execute_process(COMMAND gzip -dc ${PREFIX}/share/man/${dir}/orbel3d.1.gz
    OUTPUT_VARIABLE manual RESULT_VARIABLE result)
  if(NOT result EQUAL 0 OR NOT manual MATCHES "\n\\.TH ORBEL3D 1 "
     OR NOT manual MATCHES "\n\\.SH ${heading}\n")
    message(FATAL_ERROR "share/man/${dir}/orbel3d.1.gz is not orbel3d(1) with .SH ${heading}")
  endif()
endforeach()

execute_process(COMMAND ${PREFIX}/bin/orbel3d --version
  RESULT_VARIABLE result OUTPUT_VARIABLE version)
if(NOT result EQUAL 0 OR NOT version MATCHES "^ORBEL-3D Version 1\\.0")
  message(FATAL_ERROR "the installed orbel3d does not run: ${result} ${version}")
endif()

# English from the installed catalogue, even where the English locale is not generated.
foreach(environment "LANGUAGE=en;LANG=C.UTF-8" "LANGUAGE=;LC_ALL=en_US.UTF-8")
  execute_process(COMMAND ${CMAKE_COMMAND} -E env ${environment} ${PREFIX}/bin/orbel3d --help
    RESULT_VARIABLE result OUTPUT_VARIABLE help)
  if(NOT result EQUAL 0 OR NOT help MATCHES "^Usage: orbel3d\n")
    message(FATAL_ERROR "the installed orbel3d under ${environment} is not English: ${help}")
  endif()
endforeach()

# The window and the terminal picture are the module's: the program needs none of them.
find_program(readelf NAMES readelf)
if(readelf)
  foreach(file bin/orbel3d ${MONITOR_DIR}/orbel3d-monitor.so)
    execute_process(COMMAND ${readelf} --dynamic ${PREFIX}/${file} OUTPUT_VARIABLE dynamic_${file}
      RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "readelf failed on ${file}: ${result}")
    endif()
  endforeach()
  foreach(library libSDL2 libchafa libglib libsixel)
    if(dynamic_bin/orbel3d MATCHES "NEEDED[^\n]*${library}")
      message(FATAL_ERROR "bin/orbel3d links ${library}, which only the monitor module needs")
    endif()
    if(NOT dynamic_${MONITOR_DIR}/orbel3d-monitor.so MATCHES "NEEDED[^\n]*${library}")
      message(FATAL_ERROR "the monitor module does not link ${library}")
    endif()
  endforeach()
elseif(DEFINED ENV{CI})
  message(FATAL_ERROR "readelf is missing (under CI)")
endif()
