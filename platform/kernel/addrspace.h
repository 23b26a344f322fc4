// The board's MIPS32 address map and how board addresses reach host memory.
// Board virtual addresses are u32. A board address is placed on the host at the board address with
// bit 31 flipped (KSEG0 0x80000000+x at host x, vmalloc 0xd0000000+x at host 0x50000000+x), which
// keeps every 256 MiB segment's identity: real MIPS code at those host addresses sees the board's
// 26-bit jump fields and segment relations. KSEG1 is the uncached alias of the same physical memory.
#pragma once

#include <cstdint>

#include "platform/kernel/types.h"

#define KUSEG 0x00000000u
#define KSEG0 0x80000000u
#define KSEG1 0xa0000000u
#define KSEG2 0xc0000000u
#define KSEG3 0xe0000000u
#define CKSEG0 KSEG0
#define CKSEG1 KSEG1
#define CKSEG2 KSEG2
#define CKSEG3 KSEG3

// These work on u32 board addresses; a host pointer does not fit through them on purpose.
#define CPHYSADDR(a) ((u32)(a) & 0x1fffffffu)
#define PHYSADDR(a) CPHYSADDR(a)
#define CKSEG0ADDR(a) (CPHYSADDR(a) | KSEG0)
#define CKSEG1ADDR(a) (CPHYSADDR(a) | KSEG1)
#define KSEG0ADDR(a) CKSEG0ADDR(a)
#define KSEG1ADDR(a) CKSEG1ADDR(a)
#define KSEGX(a) ((u32)(a) & 0xe0000000u)
#define IS_LOW512(a) (!((phys_addr_t)(a) & ~0x1fffffffu))

#define PAGE_SHIFT 12
#define PAGE_SIZE (1u << PAGE_SHIFT)
#define PAGE_MASK (~(PAGE_SIZE - 1))
#define PAGE_ALIGN(x) (((u32)(x) + PAGE_SIZE - 1) & PAGE_MASK)
#define PAGE_OFFSET 0x80000000u
#define PHYS_OFFSET 0x0u

// The kernel's vmalloc range in this build; the page-fault handler's test takes the end inclusive.
#define VMALLOC_START 0xd0000000u
#define VMALLOC_END 0xfffcd000u

// The board's RAM: 256 MiB at physical 0. The first 64 MiB hold the kernel image and reserved
// memory; the page allocator manages the normal zone from there up to 192 MiB (no high memory).
#define KX_RAM_SIZE 0x10000000u
#define KX_ZONE_START 0x04000000u
#define KX_ZONE_END 0x0c000000u

// Host place of a board address: KSEG0 and KSEG1 both reach physical memory at host address =
// physical address; addresses from 0xc0000000 up sit at board ^ 0x80000000. User addresses (below
// 0x80000000) have no host place: NULL.
static inline void *kx_board_to_host(u32 board_va)
{
    if (board_va < KSEG0)
        return nullptr;
    if (board_va < KSEG2)
        return (void *)(uintptr_t)CPHYSADDR(board_va);
    return (void *)(uintptr_t)(board_va ^ 0x80000000u);
}

// Board address of a host pointer: host 0..0x1fffffff is KSEG0 (the program's own text and data
// in the mips build, RAM pages in both), host 0x50000000..0x7ffcd000 is the vmalloc range. Any
// other pointer (a host heap pointer, for one) has no board address: 0.
static inline u32 kx_host_to_board(const volatile void *p)
{
    uintptr_t h = (uintptr_t)p;
    if (h == 0)
        return 0;
    if (h < 0x20000000u)
        return (u32)h | KSEG0;
    if (h >= (VMALLOC_START ^ 0x80000000u) && h < (VMALLOC_END ^ 0x80000000u))
        return (u32)h ^ 0x80000000u;
    return 0;
}

// Kernel direct-map conversions for RAM (KSEG0). A pointer without a board address gives 0.
static inline phys_addr_t virt_to_phys(const volatile void *p)
{
    u32 b = kx_host_to_board(p);
    return (b >= KSEG0 && b < KSEG2) ? CPHYSADDR(b) : 0;
}
static inline void *phys_to_virt(phys_addr_t phys) { return kx_board_to_host(CKSEG0ADDR(phys)); }

static inline phys_addr_t kx_pa(const volatile void *p) { return virt_to_phys(p); }
static inline phys_addr_t kx_pa(u32 board_va) { return board_va - PAGE_OFFSET; }
#define __pa(x) kx_pa(x)
#define __va(x) phys_to_virt((phys_addr_t)(x))
