// Physical pages of the board's RAM: struct page by pfn and a buddy page allocator over the normal
// zone (physical 0x04000000..0x0bffffff), which is backed by one host mapping at the host place of
// its physical addresses, so page_address() of a page is the host place of its KSEG0 address.
#pragma once

#include "platform/kernel/addrspace.h"
#include "platform/kernel/slab.h"
#include "platform/kernel/types.h"

#define MAX_ORDER 11
#define ARCH_PFN_OFFSET 0u

// Link with the layout of the platform's list head, for the page owner's use.
struct kx_page_link {
    kx_page_link *next, *prev;
};

struct page {
    ulong32 flags;
    kx_page_link lru;
    ulong32 private_; // the platform's `private` (a C++ keyword): use page_private()
    s32 _refcount;
    // Allocator state; owners leave these alone.
    u8 kx_state;
    u8 kx_order;
};

#define page_private(page) ((page)->private_)
#define set_page_private(page, v) ((page)->private_ = (v))

extern "C" {
extern struct page *mem_map;
extern ulong32 max_mapnr; // pfns 0..max_mapnr-1 have a struct page (the first 64 MiB reserved)

struct page *alloc_pages(gfp_t gfp_mask, unsigned int order);
ulong32 __get_free_pages(gfp_t gfp_mask, unsigned int order); // KSEG0 board address, or 0
ulong32 get_zeroed_page(gfp_t gfp_mask);
// Turns an allocated block of 2^order pages into 2^order single pages, each with one reference.
void split_page(struct page *page, unsigned int order);
// Drops a reference; the block goes back when the last one goes.
void __free_pages(struct page *page, unsigned int order);
void free_pages(ulong32 addr, unsigned int order); // addr: KSEG0 board address (0 is ignored)
void get_page(struct page *page);
void put_page(struct page *page);
ulong32 totalram_pages(void);
ulong32 nr_free_pages(void);
}

#define alloc_page(gfp) alloc_pages(gfp, 0)
#define __get_free_page(gfp) __get_free_pages(gfp, 0)
#define __free_page(page) __free_pages(page, 0)
#define free_page(addr) free_pages(addr, 0)

static inline bool pfn_valid(ulong32 pfn) { return pfn < max_mapnr; }
static inline struct page *pfn_to_page(ulong32 pfn) { return mem_map + pfn; }
static inline ulong32 page_to_pfn(const struct page *page) { return (ulong32)(page - mem_map); }
static inline phys_addr_t page_to_phys(const struct page *page)
{
    return page_to_pfn(page) << PAGE_SHIFT;
}
static inline struct page *phys_to_page(phys_addr_t phys) { return pfn_to_page(phys >> PAGE_SHIFT); }
static inline void *page_address(const struct page *page) { return phys_to_virt(page_to_phys(page)); }
static inline void *lowmem_page_address(const struct page *page) { return page_address(page); }
#define page_to_virt(page) page_address(page)
// The KSEG0 board address of a page.
static inline u32 kx_page_board_addr(const struct page *page)
{
    return CKSEG0ADDR(page_to_phys(page));
}
static inline int page_count(const struct page *page) { return page->_refcount; }
static inline int page_ref_count(const struct page *page) { return page->_refcount; }

// The page of a kernel address (a host pointer into RAM, or a u32 KSEG0/KSEG1 board address);
// NULL when the address is not in RAM with a struct page.
static inline struct page *kx_virt_to_page(u32 board_va)
{
    if (board_va < KSEG0 || board_va >= KSEG2)
        return nullptr;
    ulong32 pfn = CPHYSADDR(board_va) >> PAGE_SHIFT;
    return pfn_valid(pfn) ? pfn_to_page(pfn) : nullptr;
}
static inline struct page *kx_virt_to_page(const volatile void *p)
{
    return kx_virt_to_page(kx_host_to_board(p));
}
#define virt_to_page(x) kx_virt_to_page(x)
#define virt_addr_valid(x) (kx_virt_to_page(x) != nullptr)

// Smallest order whose block holds `size` bytes.
static inline unsigned int get_order(u32 size)
{
    unsigned int order = 0;
    u32 pages = (u32)(((u64)size + PAGE_SIZE - 1) >> PAGE_SHIFT);
    while ((1u << order) < pages)
        order++;
    return order;
}

// Test controls. Pages of the zone that are allocated now (a leak check compares this before and
// after); bad frees, gets and splits caught (each printed as a bad page state); failure injection:
// the next `count` allocations of exactly `order` fail (KX_FAIL_ALWAYS: every one until reset), or
// a predicate decides for every allocation. Injected failures still print the allocation warning.
#define KX_FAIL_ALWAYS 0xffffffffu
typedef bool (*kx_page_fail_fn)(gfp_t gfp_mask, unsigned int order, void *ctx);
ulong32 kx_pages_in_use();
u32 kx_page_bad_states();
void kx_page_alloc_fail(unsigned int order, u32 count);
void kx_page_alloc_fail_hook(kx_page_fail_fn fn, void *ctx);
void kx_page_alloc_fail_reset();
// Reclaim of pages that an owner can give back (the page cache): asked to free `nr` pages, it
// returns how many it freed. Dirty pages may be written back only when `gfp` has __GFP_FS.
typedef ulong32 (*kx_page_reclaim_fn)(ulong32 nr, gfp_t gfp);
void kx_page_reclaim_hook(kx_page_reclaim_fn fn);
// Freed pages are poisoned for the address sanitizer (where it runs); tests that must look into
// freed pages on purpose can turn this off.
void kx_page_alloc_set_poison(bool on);
// The memory controller's uncached alias of the normal zone: its pages seen a second time at
// physical + offset (KSEG1 at that address reaches them). Mapped now, or with the zone. 0,
// -EINVAL for an offset that is not page-aligned or reaches past 512 MiB, -EBUSY for a second,
// different offset, -ENOMEM when the host refused the place.
int kx_ram_map_alias(phys_addr_t offset);

// "GFP_KERNEL|__GFP_ZERO"-style name of allocation flags, for warnings.
const char *kx_gfp_name(gfp_t gfp_mask, char *buf, size_t len);
