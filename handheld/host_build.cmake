# In the host build: the handheld's module file, built by a nested build
# with the cross toolchain, for the simulated handheld's MIPS processor and
# the tests that compare both builds. Off when the cross compiler is missing.
find_program(VISTREL_MIPSEL_CXX mipsel-linux-gnu-g++)
set(cross_found OFF)
if(VISTREL_MIPSEL_CXX)
  set(cross_found ON)
endif()
option(VISTREL_HANDHELD_MODULE "Build the handheld's module file beside the host build"
       ${cross_found})
if(NOT VISTREL_HANDHELD_MODULE)
  return()
endif()
include(ExternalProject)
set(VISTREL_HANDHELD_BUILD ${CMAKE_BINARY_DIR}/handheld-module)
set(VISTREL_HANDHELD_MODULE_FILE ${VISTREL_HANDHELD_BUILD}/Vistrel-png.prx)
ExternalProject_Add(vistrel_handheld
  SOURCE_DIR ${CMAKE_SOURCE_DIR}
  BINARY_DIR ${VISTREL_HANDHELD_BUILD}
  CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/handheld/toolchain-mipsel.cmake
             -DCMAKE_BUILD_TYPE=Release -DVISTREL_WERROR=${VISTREL_WERROR}
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  BUILD_BYPRODUCTS ${VISTREL_HANDHELD_MODULE_FILE})
