#!/bin/sh
# Builds the ARM test programs of this folder. The .elf files are committed,
# so the tests need no cross compiler; run this only to change them.
# Needs Debian's gcc-arm-none-eabi (gcc 12.2) and binutils-arm-none-eabi.
# noise.inc is a fixed table of 2048 random bytes (Python's random module,
# seed 20240601), kept as source so that every build gives the same noise.
set -eu
cd "$(dirname "$0")"

CC="arm-none-eabi-gcc -mcpu=cortex-m7 -mthumb -ffreestanding -nostdlib -Wl,-z,max-page-size=0x10"

# Four segments in RAM: zeroed data in ITCM (no file bytes), data in DTCM,
# code and text in AXI SRAM, 2 KiB of noise in SRAM1. g_pfnVectors at
# 0x24000000.
$CC -O2 -T hello.ld -o hello.elf hello.c

# The same program with its code in internal flash (0x08000000).
$CC -O2 -T flash.ld -o flash.elf hello.c

# Segments in RAM, but the symbol g_pfnVectors names an address in flash.
$CC -O2 -DVECTOR_TABLE_NAME=RamVectors -Wl,--defsym=g_pfnVectors=0x08000000 \
  -T hello.ld -o vector_in_flash.elf hello.c

# g_pfnVectors at 0x24000100 and __vector_table at 0x24000140, in both
# orders of the symbol table.
$CC -DTABLE1_NAME=g_pfnVectors -DTABLE2_NAME=__vector_table \
  -T vectors.ld -o vectors_gv.elf vectors.S
$CC -DTABLE1_NAME=g_pfnVectors -DTABLE2_NAME=__vector_table -DREVERSED \
  -T vectors.ld -o vectors_vg.elf vectors.S

# Only _vectors, at 0x24000140.
$CC -DTABLE2_NAME=_vectors -T vectors.ld -o vectors_underscore.elf vectors.S

# vectors_gv.elf without its symbol table.
arm-none-eabi-strip -o stripped.elf vectors_gv.elf

# The sample folder carries the RAM program as well.
cp hello.elf ../../../examples/sample/apps/hello.elf
