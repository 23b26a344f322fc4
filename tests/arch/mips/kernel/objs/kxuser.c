/* Uses another module's export: a 26-bit jump from module to module. */
#include "kxmod.h"

MODULE_VERMAGIC();
MODULE_LICENSE("GPL");
MODULE_INFO(name, "kxuser");

int kxhello_twice(int x);
int kxuser_result;

__init int init_module(void)
{
    kxuser_result = kxhello_twice(5);
    return 0;
}

void cleanup_module(void) {}
