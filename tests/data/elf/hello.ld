/* Everything in RAM: code and text in AXI SRAM, data in DTCM, the noise
   table in SRAM1 and the zeroed data in ITCM (a segment without file bytes). */
MEMORY
{
  ITCM  (rwx) : ORIGIN = 0x00000000, LENGTH = 64K
  DTCM  (rw)  : ORIGIN = 0x20000000, LENGTH = 128K
  AXI   (rwx) : ORIGIN = 0x24000000, LENGTH = 512K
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
