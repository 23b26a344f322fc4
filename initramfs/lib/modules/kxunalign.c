/* A loadable module carried in the initial RAM file system: loads a word and a halfword from odd
 * addresses and stores a word at one. The processor refuses each with an address error, and the
 * kernel's handler does the access in its place, so the module sees the bytes it asked for. */
#include "kxmod.h"

MODULE_VERMAGIC();
MODULE_LICENSE("GPL");
MODULE_INFO(intree, "Y");

static unsigned char kxunalign_buf[16] __attribute__((aligned(4))) = {
    0x00, 0x11, 0x22, 0x33, 0x44, 0x00, 0x00, 0x00, 0x00, 0x66, 0x55,
};

int init_module(void)
{
    unsigned int word, half;
    /* Plain lw, sw and lhu: a compiler would split a known-unaligned access itself. */
    __asm__ volatile("lw %0, 1(%1)" : "=r"(word) : "r"(kxunalign_buf));
    __asm__ volatile("sw %0, 5(%1)" : : "r"(word ^ 0xffffffffu), "r"(kxunalign_buf) : "memory");
    __asm__ volatile("lhu %0, 9(%1)" : "=r"(half) : "r"(kxunalign_buf));
    printk("kxunalign: word %08x, stored %02x%02x%02x%02x, half %04x\n", word, kxunalign_buf[8],
           kxunalign_buf[7], kxunalign_buf[6], kxunalign_buf[5], half);
    return 0;
}

void cleanup_module(void)
{
}
