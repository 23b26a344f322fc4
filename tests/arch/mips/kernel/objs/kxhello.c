/* A small module: an init that calls the kernel, an exported core function, a parameter. */
#include "kxmod.h"

MODULE_VERMAGIC();
MODULE_LICENSE("GPL");

int kxhello_bias = 4;
module_param_int(kxhello_bias);
int kxhello_fail;
module_param_int(kxhello_fail);
int kxhello_result;

__attribute__((noinline)) int kxhello_twice(int x)
{
    return 2 * kx_probe_call(x, x + 1, x + 2, x + 3);
}
EXPORT_SYMBOL(kxhello_twice);

__init int init_module(void)
{
    printk("kxhello: init bias=%d\n", kxhello_bias);
    if (kxhello_fail)
        return -kxhello_fail;
    kxhello_result = kx_probe_call(0x11111111, 0x22222222, 0x33333333, kxhello_bias);
    return 0;
}

void cleanup_module(void)
{
    kx_probe_exit(kxhello_result);
}
