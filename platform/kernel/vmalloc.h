// The kernel's vmalloc range (0xd0000000..0xfffcd000): page-granular areas with a guard page,
// placed first fit at the lowest address and backed by host memory at the board address's host place (addrspace.h).
// vmalloc returns the host pointer; kx_host_to_board gives the area's board address.
#pragma once

#include "platform/kernel/addrspace.h"
#include "platform/kernel/types.h"

typedef u32 pgprot_t;

// Page protection of kernel data (present, readable, writable, global, cached); nothing here reads
// the bits, they only travel.
#define PAGE_KERNEL ((pgprot_t)0x0000039fu)
#define PAGE_KERNEL_EXEC PAGE_KERNEL

#define VM_IOREMAP 0x00000001u
#define VM_ALLOC 0x00000002u
#define VM_MAP 0x00000004u
#define VM_USERMAP 0x00000008u
#define VM_DMA_COHERENT 0x00000010u
#define VM_UNINITIALIZED 0x00000020u
#define VM_NO_GUARD 0x00000040u
#define VM_KASAN 0x00000080u
#define VM_FLUSH_RESET_PERMS 0x00000100u

#ifndef NUMA_NO_NODE
#define NUMA_NO_NODE (-1)
#endif

struct page;

extern "C" {
void *vmalloc(ulong32 size);
void *vzalloc(ulong32 size);
void *__vmalloc(ulong32 size, gfp_t gfp_mask, pgprot_t prot);
// An area of `size` bytes (rounded up to pages) plus a guard page (unless VM_NO_GUARD), wholly
// inside [start, end) of the vmalloc range, at the lowest address that fits with `align`.
// `prot`, `node` and `caller` are recorded only. NULL on failure.
void *__vmalloc_node_range(ulong32 size, ulong32 align, ulong32 start, ulong32 end, gfp_t gfp_mask,
                           pgprot_t prot, ulong32 vm_flags, int node, const void *caller);
void vfree(const void *addr);
bool is_vmalloc_addr(const void *addr);
// No page structures back vmalloc memory here: always NULL.
struct page *vmalloc_to_page(const void *addr);
}

// Room test: true when an area of `size` bytes (rounded up to pages) with its guard page fits in
// [start, end) of the vmalloc range right now. It reserves nothing: a later allocation over the
// same range may take the room or find it gone.
bool kx_vmalloc_has_room(u32 size, u32 start, u32 end);

// Board address of the area that holds board address `va` (guard page excluded), or 0.
u32 kx_vmalloc_area_start(u32 va);

// Test controls: areas and bytes handed out and not freed (guard pages not counted); vfree calls
// of addresses that are no area; the next `count` allocations fail; occupy a range (no host
// memory behind it, counted nowhere) so that allocations must go around it.
u32 kx_vmalloc_areas();
u32 kx_vmalloc_bytes();
u32 kx_vmalloc_bad_frees();
void kx_vmalloc_fail_next(u32 count);
void kx_vmalloc_fail_reset();
int kx_vmalloc_occupy(u32 start, u32 size);
void kx_vmalloc_release_occupied();

// For ioremap of physical addresses beyond KSEG1's reach: a vmalloc-range area without host memory
// that maps `size` bytes at `phys`. Returns the board address (0 on failure).
u32 kx_vmalloc_map_io(phys_addr_t phys, u32 size);
// The physical address behind board address `va` of an I/O area; false when `va` is in none.
bool kx_vmalloc_io_phys(u32 va, phys_addr_t *phys);
// Releases the I/O area that begins at `va`; -EINVAL when there is none.
int kx_vmalloc_unmap_io(u32 va);
