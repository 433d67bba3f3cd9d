# zlib for the handheld: the compressor alone, without the C library
# (Z_SOLO: libpng hands it the allocation functions) and without gzip files.
set(ZLIB_DIR ${VISTREL_SOURCES_DIR}/zlib)
add_library(vistrel_zlib STATIC
  ${ZLIB_DIR}/adler32.c ${ZLIB_DIR}/crc32.c ${ZLIB_DIR}/deflate.c ${ZLIB_DIR}/trees.c
  ${ZLIB_DIR}/zutil.c)
target_include_directories(vistrel_zlib SYSTEM PUBLIC ${ZLIB_DIR})
target_compile_definitions(vistrel_zlib PUBLIC Z_SOLO NO_GZIP)
target_compile_options(vistrel_zlib PRIVATE -w)
