/* A loadable module carried in the initial RAM file system: its init prints the kernel's stack
 * trace from a few calls deep, which shows the module's own frames and the kernel's callers. */
#include "kxmod.h"

MODULE_VERMAGIC();
MODULE_LICENSE("GPL");
MODULE_INFO(intree, "Y");

extern void dump_stack(void);

static int kxtrace_depth;

__attribute__((noinline)) void kxtrace_inner(void)
{
    printk("kxtrace: stack trace from %d calls deep\n", kxtrace_depth);
    dump_stack();
    printk("kxtrace: done\n");
}

__attribute__((noinline)) void kxtrace_middle(void)
{
    kxtrace_depth++;
    kxtrace_inner();
    __asm__ volatile("" ::: "memory");
}

__attribute__((noinline)) void kxtrace_outer(void)
{
    kxtrace_depth++;
    kxtrace_middle();
    __asm__ volatile("" ::: "memory");
}

int init_module(void)
{
    kxtrace_depth = 1;
    kxtrace_outer();
    return 0;
}

void cleanup_module(void)
{
}
