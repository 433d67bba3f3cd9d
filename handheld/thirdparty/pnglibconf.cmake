# Generates libpng's pnglibconf.h with libpng's own scripts: its option list
# and ours through options.awk, the compiler's preprocessor, then dfn.awk.
# Usage: cmake -DSOURCE=libpng -DOPTIONS=file.dfa -DCC=compiler -DZLIB=dir
#              -DOUT=folder -P pnglibconf.cmake
file(MAKE_DIRECTORY ${OUT})
function(run)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${OUT} RESULT_VARIABLE status
                  ERROR_VARIABLE messages)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "pnglibconf.h: ${ARGN} failed: ${messages}")
  endif()
endfunction()
run(awk -f ${SOURCE}/scripts/options.awk out=pnglibconf.pre version=search ${SOURCE}/pngconf.h
    ${SOURCE}/scripts/pnglibconf.dfa ${SOURCE}/pngusr.dfa ${OPTIONS})
run(awk -f ${SOURCE}/scripts/options.awk out=pnglibconf.dfn pnglibconf.pre)
file(WRITE ${OUT}/pnglibconf.c "#include \"pnglibconf.dfn\"\n")
execute_process(COMMAND ${CC} -E -ffreestanding -DZ_SOLO -I${ZLIB} pnglibconf.c
                WORKING_DIRECTORY ${OUT} OUTPUT_FILE ${OUT}/pnglibconf.out RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "pnglibconf.h: the preprocessor failed")
endif()
run(awk -f ${SOURCE}/scripts/dfn.awk out=pnglibconf.h pnglibconf.out)
