/* A core function that jumps into the module's own init code: no core trampoline is reserved. */
#include "kxmod.h"

MODULE_VERMAGIC();
MODULE_LICENSE("GPL");

__init int kxself_helper(int x) { return x + 1; }

__attribute__((noinline)) int kxself_core(int x) { return kxself_helper(x); }

__init int init_module(void) { return kxself_helper(0) - 1; }
void cleanup_module(void) {}
