// The start of the .COM: DOS loads it at offset 100h of one segment with CS = DS = ES = SS.
// The start-up sets a stack of its own, zeroes .bss (DOS does not), puts its own Ctrl-Break
// handler in place, points FS at the frame buffer (frame_buffer.h) and calls run_test, which
// ends the program itself. Also the two memory routines the compiler may call.
#include <stddef.h>

#include "../../driver/driver.h"

// The compiled code addresses through 32-bit registers, so ESP must be a 16-bit offset with
// its upper half clear; string instructions want the direction flag clear.
//
// DOS calls INT 23h when it finds Ctrl-Break pressed at a DOS call (with BREAK ON, at file
// reads and writes too), and its own handler ends the program there: in graphics mode, with no
// message and the result file half made. The handler set here (function 25h) returns at once,
// which tells DOS to go on with the call; DOS puts the earlier one back when the program ends.
asm(".section .start, \"ax\"\n"
    ".globl start\n"
    "start:\n"
    "  cld\n"
    "  movl $stack_top, %esp\n"
    "  movl $bss_start, %edi\n"
    "  movl $bss_end, %ecx\n"
    "  subl %edi, %ecx\n"
    "  xorl %eax, %eax\n"
    "  rep stosb\n"
    "  movw $0x2523, %ax\n"
    "  movw $ignore_break, %dx\n"
    "  int $0x21\n"
    "  movw $0xb800, %ax\n"            // video_segment
    "  movw %ax, %fs\n"
    "  calll run_test\n"
    "ignore_break:\n"
    "  iretw\n");

extern "C" void *memset(void *to, int value, size_t count)
{
    void *d = to;
    asm volatile("rep stosb" : "+D"(d), "+c"(count) : "a"(value) : "memory");
    return to;
}

extern "C" void *memcpy(void *to, const void *from, size_t count)
{
    void *d = to;
    asm volatile("rep movsb" : "+D"(d), "+S"(from), "+c"(count) : : "memory");
    return to;
}
