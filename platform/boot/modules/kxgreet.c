/* A small loadable module carried in the initial RAM file system: /init loads and unloads it. */
#include "kxmod.h"

MODULE_VERMAGIC();
MODULE_LICENSE("GPL");
MODULE_INFO(intree, "Y");

static int kxgreet_times = 1;
module_param_int(kxgreet_times);

int init_module(void)
{
    for (int i = 0; i < kxgreet_times; i++)
        printk("kxgreet: hello from a loaded module (%d)\n", i + 1);
    return 0;
}

void cleanup_module(void)
{
    printk("kxgreet: goodbye\n");
}
