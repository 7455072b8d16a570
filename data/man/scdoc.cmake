# cmake -DSCDOC=... -DGZIP=... -DIN=page.1.scd -DOUT=page.1 -P scdoc.cmake: the page in roff, then
# compressed into OUT.gz without a time stamp, so that builds of the same source give the same file.
execute_process(COMMAND ${SCDOC} INPUT_FILE ${IN} OUTPUT_FILE ${OUT} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "scdoc failed on ${IN}")
endif()
execute_process(COMMAND ${GZIP} -9 -n -f ${OUT} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "gzip failed on ${OUT}")
endif()
