/* A minimal program whose two vector tables carry the names the converter
   looks for. build.sh chooses the names (TABLE1_NAME at 0x24000100,
   TABLE2_NAME at 0x24000140) and, with REVERSED, that the second enters the
   symbol table before the first. */
    .syntax unified
    .cpu cortex-m7
    .thumb

    .section .isr_vector, "a", %progbits
    .space 256, 0xA5            /* a boot header in front of the tables */
Table1:
    .word _estack, Reset_Handler, Reset_Handler, Reset_Handler
    .space 48, 0
Table2:
    .word _estack, Reset_Handler, Reset_Handler, Reset_Handler
    .space 48, 0

#if defined(TABLE2_NAME) && defined(REVERSED)
    .set TABLE2_NAME, Table2
#endif
#ifdef TABLE1_NAME
    .set TABLE1_NAME, Table1
#endif
#if defined(TABLE2_NAME) && !defined(REVERSED)
    .set TABLE2_NAME, Table2
#endif

    .text
    .thumb_func
    .global Reset_Handler
Reset_Handler:
    b Reset_Handler
