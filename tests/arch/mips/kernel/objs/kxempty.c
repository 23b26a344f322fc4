/* A module whose only init section is allocated and empty, with a core word pointing into it. */
#include "kxmod.h"

MODULE_VERMAGIC();
MODULE_LICENSE("GPL");

__asm__(".section .init.data,\"aw\",@progbits\n"
        ".globl kxempty_mark\n"
        "kxempty_mark:\n"
        ".previous\n");
extern char kxempty_mark[];
char *kxempty_ref = kxempty_mark;

int init_module(void) { return 0; }
void cleanup_module(void) {}
