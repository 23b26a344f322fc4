// The board's MIPS32 address map and how board addresses reach host memory.
// Board virtual addresses are u32; KSEG1 is the uncached alias of KSEG0's physical memory. Where
// a board address sits on the host depends on the build:
// - mips: physical memory at host address = physical address, the mapped segments from
//   0xc0000000 up at the board address with bit 31 flipped (vmalloc 0xd0000000+x at host
//   0x50000000+x). That keeps every 256 MiB segment's identity, so real MIPS code at those host
//   addresses sees the board's 26-bit jump fields and segment relations; the emulator maps
//   nothing at or above 0x80000000.
// - host: both at KX_HOST_BASE plus the physical or the mapped board address, far from the first
//   4 GiB, where host tools keep their own memory (a dynamic instrumentation tool loads itself at
//   0x58000000 and the dynamic loader at 0x04000000), and in the part of the address space that
//   the address sanitizer leaves to the program. No MIPS code runs there; the board addresses,
//   which are the same in both builds, are what module relocations and segment tests see.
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

#ifdef KX_MIPS
#define KX_HOST_BASE ((uintptr_t)0)
static inline uintptr_t kx_mapped_host(u32 board_va) { return board_va ^ 0x80000000u; }
static inline u32 kx_mapped_board(uintptr_t host) { return (u32)host ^ 0x80000000u; }
#else
#define KX_HOST_BASE ((uintptr_t)0x200000000000ull)
static inline uintptr_t kx_mapped_host(u32 board_va) { return KX_HOST_BASE + board_va; }
static inline u32 kx_mapped_board(uintptr_t host) { return (u32)(host - KX_HOST_BASE); }
#endif

// Host place of a board address: KSEG0 and KSEG1 both reach physical memory at KX_HOST_BASE +
// physical address; addresses from 0xc0000000 up sit at their mapped host place. User addresses
// (below 0x80000000) have no host place: NULL.
static inline void *kx_board_to_host(u32 board_va)
{
    if (board_va < KSEG0)
        return nullptr;
    if (board_va < KSEG2)
        return (void *)(KX_HOST_BASE + CPHYSADDR(board_va));
    return (void *)kx_mapped_host(board_va);
}

// Board address of a host pointer: the host place of physical 0..0x1fffffff is KSEG0 (the
// program's own text and data in the mips build, RAM pages in both), that of the vmalloc range is
// the range. Any other pointer (a host heap pointer, for one) has no board address: 0.
static inline u32 kx_host_to_board(const volatile void *p)
{
    uintptr_t h = (uintptr_t)p;
    if (h == 0)
        return 0;
    if (h - KX_HOST_BASE < 0x20000000u) // wraps above the range for pointers below the base
        return (u32)(h - KX_HOST_BASE) | KSEG0;
    if (h >= kx_mapped_host(VMALLOC_START) && h < kx_mapped_host(VMALLOC_END))
        return kx_mapped_board(h);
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
