/* Calls a function that nobody exports. */
#include "kxmod.h"

MODULE_VERMAGIC();
MODULE_LICENSE("GPL");

int kx_no_such_function(void);

__init int init_module(void) { return kx_no_such_function(); }
