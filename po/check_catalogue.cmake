# Every text the sources mark has its translation in the catalogue, none left fuzzy.
# cmake -DXGETTEXT=... -DMSGCMP=... -DSOURCE_DIR=... -DCATALOGUE=po/en.po -DOUT=dir
#   "-DOPTIONS=..." "-DSOURCES=a;b" -P check_catalogue.cmake
file(MAKE_DIRECTORY ${OUT})
execute_process(COMMAND ${XGETTEXT} ${OPTIONS} -o ${OUT}/orbel3d.pot ${SOURCES}
  WORKING_DIRECTORY ${SOURCE_DIR} RESULT_VARIABLE result ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "xgettext failed: ${errors}")
endif()
execute_process(COMMAND ${MSGCMP} ${SOURCE_DIR}/${CATALOGUE} ${OUT}/orbel3d.pot
  RESULT_VARIABLE result ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${CATALOGUE} lacks texts of the sources:\n${errors}")
endif()
