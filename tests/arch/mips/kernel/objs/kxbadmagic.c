/* Built for another kernel: its version magic lacks "32BIT ". */
#include "kxmod.h"

MODULE_INFO(vermagic, "5.6.3 SMP mod_unload MIPS32_R2 ");
MODULE_LICENSE("GPL");

__init int init_module(void) { return 0; }
