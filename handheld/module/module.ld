/* The module's layout, linked at address 0 and moved by the loader: code and
   import stubs, the export and import tables between their sentinels, the
   module record, read-only data, then data from a 256-byte boundary. */
OUTPUT_FORMAT("elf32-tradlittlemips")
OUTPUT_ARCH(mips)
ENTRY(module_start)

SECTIONS
{
  . = 0;
  .text : { *(.text .text.*) }
  .sceStub.text : { *(.sceStub.text) }
  .lib.ent.top : { KEEP(*(.lib.ent.top)) }
  .lib.ent : { KEEP(*(.lib.ent)) }
  .lib.ent.btm : { KEEP(*(.lib.ent.btm)) }
  .lib.stub.top : { KEEP(*(.lib.stub.top)) }
  .lib.stub : { KEEP(*(.lib.stub)) }
  .lib.stub.btm : { KEEP(*(.lib.stub.btm)) }
  /* The system's module record first, the loader's words after it. */
  .rodata.sceModuleInfo ALIGN(16) : {
    KEEP(*(.rodata.module_info))
    KEEP(*(.rodata.sceModuleInfoTail))
  }
  .rodata.sceResident : { KEEP(*(.rodata.sceResident)) }
  .rodata.sceNid : { KEEP(*(.rodata.sceNid)) }
  .rodata : { *(.rodata .rodata.*) }
  .init_array : { *(.init_array .init_array.* .ctors .ctors.*) }
  . = ALIGN(256);
  .data : { *(.data .data.*) }
  _gp = ALIGN(16) + 0x7FF0;
  .bss : { *(.bss .bss.* COMMON) }
  /DISCARD/ : {
    *(.comment) *(.note .note.*) *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.eh_frame)
    *(.gnu.attributes) *(.mdebug .mdebug.*) *(.fini_array .dtors)
  }
}
ASSERT(SIZEOF(.init_array) == 0, "a global needs a constructor, and the handheld's loader runs none")
ASSERT(SIZEOF(.rodata.sceModuleInfo) == 52, "the module record is not 52 bytes")
