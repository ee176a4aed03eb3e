/* One segment in AXI SRAM. */
MEMORY
{
  AXI (rwx) : ORIGIN = 0x24000000, LENGTH = 512K
}

_estack = 0x20020000;

SECTIONS
{
  .isr_vector : { KEEP(*(.isr_vector)) } > AXI
  .text : { *(.text*) } > AXI
  /DISCARD/ : { *(.ARM.exidx*) *(.comment) }
}
