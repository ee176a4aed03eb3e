/* As hello.ld, but code and text in internal flash (0x08000000), where a
   program for the device must not be loaded. */
MEMORY
{
  ITCM  (rwx) : ORIGIN = 0x00000000, LENGTH = 64K
  DTCM  (rw)  : ORIGIN = 0x20000000, LENGTH = 128K
  AXI   (rwx) : ORIGIN = 0x08000000, LENGTH = 512K
  SRAM1 (rw)  : ORIGIN = 0x30000000, LENGTH = 128K
}

_estack = ORIGIN(DTCM) + LENGTH(DTCM);

SECTIONS
{
  .isr_vector : { KEEP(*(.isr_vector)) } > AXI
  .text : { *(.text*) *(.rodata*) } > AXI
  .data : { *(.data*) } > DTCM
  .noise : { KEEP(*(.noise)) } > SRAM1
  .bss (NOLOAD) : { *(.bss*) *(COMMON) } > ITCM
  /DISCARD/ : { *(.ARM.exidx*) *(.comment) }
}
