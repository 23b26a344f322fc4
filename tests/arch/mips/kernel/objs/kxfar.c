/* Calls a target whose low half has bit 15 set (placed by the test), from init and from core. */
#include "kxmod.h"

MODULE_VERMAGIC();
MODULE_LICENSE("GPL");

int kx_bit15_target(int a, int b, int c, int d);
int kxfar_init_result;

__attribute__((noinline)) int kxfar_core(int x)
{
    return kx_bit15_target(x, 2 * x, 3 * x, 4 * x);
}
EXPORT_SYMBOL(kxfar_core);

__init int init_module(void)
{
    kxfar_init_result = kx_bit15_target(1, 2, 3, 4);
    return 0;
}
void cleanup_module(void) {}
