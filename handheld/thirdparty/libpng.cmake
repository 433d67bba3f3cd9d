# libpng for the handheld: the writer alone, configured by
# libpng-handheld.dfa through libpng's own configuration scripts.
set(LIBPNG_DIR ${VISTREL_SOURCES_DIR}/libpng)
set(LIBPNG_CONFIG_DIR ${CMAKE_BINARY_DIR}/libpng-config)
set(LIBPNG_DFA ${CMAKE_CURRENT_LIST_DIR}/libpng-handheld.dfa)
get_target_property(zlib_includes vistrel_zlib INTERFACE_INCLUDE_DIRECTORIES)
add_custom_command(
  OUTPUT ${LIBPNG_CONFIG_DIR}/pnglibconf.h
  COMMAND ${CMAKE_COMMAND} -DSOURCE=${LIBPNG_DIR} -DOPTIONS=${LIBPNG_DFA} -DCC=${CMAKE_C_COMPILER}
          -DZLIB=${zlib_includes} -DOUT=${LIBPNG_CONFIG_DIR}
          -P ${CMAKE_CURRENT_LIST_DIR}/pnglibconf.cmake
  DEPENDS ${LIBPNG_DFA} ${CMAKE_CURRENT_LIST_DIR}/pnglibconf.cmake
  VERBATIM)
add_custom_target(vistrel_pnglibconf DEPENDS ${LIBPNG_CONFIG_DIR}/pnglibconf.h)

set(libpng_writer png.c pngerror.c pngget.c pngmem.c pngset.c pngtrans.c pngwio.c pngwrite.c
    pngwtran.c pngwutil.c)
list(TRANSFORM libpng_writer PREPEND ${LIBPNG_DIR}/)
add_library(vistrel_libpng STATIC ${libpng_writer})
add_dependencies(vistrel_libpng vistrel_pnglibconf)
target_include_directories(vistrel_libpng SYSTEM PUBLIC ${LIBPNG_DIR} ${LIBPNG_CONFIG_DIR})
target_link_libraries(vistrel_libpng PUBLIC vistrel_zlib)
target_compile_options(vistrel_libpng PRIVATE -w)
# The system's code sees png.h through the handheld's wrapper.
add_library(vistrel_png_for_rooms INTERFACE)
target_include_directories(vistrel_png_for_rooms BEFORE INTERFACE ${CMAKE_CURRENT_LIST_DIR}/../png)
target_link_libraries(vistrel_png_for_rooms INTERFACE vistrel_libpng)
add_library(PNG::PNG ALIAS vistrel_png_for_rooms)
