# Cross build for the handheld's processor with Debian's mipsel compiler: MIPS
# II code, the EABI calling convention, no PIC, no small data, soft float, no
# trap instructions for division checks, and nothing of Debian's C library or
# libgcc (their objects use instructions the handheld's processor lacks).
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR mips)
set(VISTREL_HANDHELD ON CACHE BOOL "Build the module file for the handheld" FORCE)

set(CMAKE_C_COMPILER mipsel-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER mipsel-linux-gnu-g++)
set(CMAKE_ASM_COMPILER mipsel-linux-gnu-gcc)
set(CMAKE_LINKER mipsel-linux-gnu-ld)
set(CMAKE_OBJDUMP mipsel-linux-gnu-objdump)
set(CMAKE_AR mipsel-linux-gnu-ar CACHE FILEPATH "")
set(CMAKE_RANLIB mipsel-linux-gnu-ranlib CACHE FILEPATH "")
# Nothing links against a C library, so the compiler checks stop at a library.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

set(VISTREL_HANDHELD_CPU_FLAGS
    "-march=mips2 -mabi=eabi -mgp32 -mlong32 -EL -mno-abicalls -fno-pic -G0 -msoft-float -mdivide-breaks -mno-llsc")
set(VISTREL_HANDHELD_FREESTANDING
    "-ffreestanding -fno-builtin -nostdlib -nostdinc -fno-stack-protector -fno-common -ffunction-sections -fdata-sections -fno-asynchronous-unwind-tables -fno-unwind-tables")
set(CMAKE_C_FLAGS_INIT "${VISTREL_HANDHELD_CPU_FLAGS} ${VISTREL_HANDHELD_FREESTANDING}")
set(CMAKE_CXX_FLAGS_INIT
    "${VISTREL_HANDHELD_CPU_FLAGS} ${VISTREL_HANDHELD_FREESTANDING} -nostdinc++ -fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-use-cxa-atexit")
set(CMAKE_ASM_FLAGS_INIT "${VISTREL_HANDHELD_CPU_FLAGS}")

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
