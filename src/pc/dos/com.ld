/* A .COM: one flat image loaded at offset 100h, the start-up first; .bss and the stack
   follow it in the same 64 KB segment and are not part of the file. */
OUTPUT_FORMAT(binary)
ENTRY(start)
SECTIONS
{
    . = 0x100;
    .text : { KEEP(*(.start)) *(.text .text.*) }
    .rodata : { *(.rodata .rodata.*) }
    .data : { *(.data .data.*) }
    .bss (NOLOAD) : {
        bss_start = .;
        *(.bss .bss.*) *(COMMON)
        bss_end = .;
        . = ALIGN(4);
        . += 0x1000;
        stack_top = .;
    }
    /* The stack's top must stay inside the segment. */
    ASSERT(stack_top <= 0x10000, "QZ.COM does not fit in 64 KB")
    /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) }
}
