/* Functions whose machine code the stack unwinder's tests scan and, in the mips build, run: the
 * compiler makes their prologues, frame releases and branches. */
#include "kxmod.h"

MODULE_VERMAGIC();
MODULE_LICENSE("GPL");

extern int kx_unwind_probe(int *p);
extern int kx_unwind_probe2(int v);

__attribute__((noinline)) int kxframes_leaf(int x)
{
    return x * 3 + 1;
}

/* A frame of its own: allocation, return-address save, two calls, release in the delay slot. */
__attribute__((noinline)) int kxframes_framed(int x)
{
    int buf[6];
    buf[0] = x;
    kx_unwind_probe(buf);
    return kx_unwind_probe2(buf[1]) + 1;
}

/* An early return in the middle: its release is followed by code that a branch reaches. */
__attribute__((noinline)) int kxframes_early(int x)
{
    int buf[4];
    buf[0] = x;
    if (kx_unwind_probe(buf))
        return buf[2];
    kx_unwind_probe2(buf[1]);
    kx_unwind_probe2(buf[3]);
    return 0;
}

/* A leaf right behind the previous function's release. */
__attribute__((noinline)) int kxframes_leaf2(int x)
{
    return x ^ 0x5a;
}

/* The entry of the mips build's real trace: nested calls down to the probe. */
__attribute__((noinline)) int kxframes_run(int x)
{
    int r = kxframes_early(x) + kxframes_leaf(x);
    return r + kxframes_leaf2(r);
}
EXPORT_SYMBOL(kxframes_run);
