// Buddy page allocator over the normal zone, with per-page state that catches double frees, frees
// of pages not allocated and frees with the wrong order, and per-order failure injection.
#include "platform/kernel/mm.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include "platform/kernel/errno.h"
#include "platform/kernel/printk.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
// Hands out power-of-two blocks of pages from one host mapping made on first use. alloc_pages
// takes a block through take_block, which splits larger ones, and __free_pages returns it through
// give_block, which joins buddies again; check_head stands before frees and splits and turns bad
// ones into reports. The zone's bitmaps, counters and hooks, and the page states, change under one
// lock, which is not recursive. Reclaim therefore runs with the lock released, while the failure
// hook runs with it held.
#define KX_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define KX_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define KX_POISON(p, n) ((void)(p), (void)(n))
#define KX_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace {

enum page_state : u8 {
    PS_RESERVED = 0, // outside the zone (zero-initialised pages are reserved)
    PS_FREE = 1,     // inside a free block
    PS_HEAD = 2,     // first page of an allocated block of kx_order
    PS_TAIL = 3,     // other page of an allocated, unsplit block
};

// Page frame numbers count from physical address 0, and mem_map_storage is indexed by them
// directly. Entries below the zone stay zero, which is PS_RESERVED.
constexpr ulong32 kZoneFirstPfn = KX_ZONE_START >> PAGE_SHIFT;
constexpr ulong32 kZoneEndPfn = KX_ZONE_END >> PAGE_SHIFT;
constexpr ulong32 kZonePages = kZoneEndPfn - kZoneFirstPfn;
// Block indices are relative to the zone start. This alignment makes a block of 2^k pages also
// aligned to 2^k in absolute frame numbers.
static_assert(kZoneFirstPfn % (1u << (MAX_ORDER - 1)) == 0, "zone start aligned to the top order");

struct page mem_map_storage[kZoneEndPfn];

// A free block has its bit set in exactly one order, and nr_free[k] equals the number of set bits
// in free_bits[k]. take_block and give_block have to change both together. The rows are sized for
// order 0; higher orders use just the front of theirs.
struct zone_state {
    std::mutex lock;
    bool ready = false;
    bool mapped = false;
    u32 free_bits[MAX_ORDER][kZonePages / 32]; // bit i of order k: block i of 2^k pages is free
    u32 nr_free[MAX_ORDER];                    // free blocks per order
    ulong32 free_pages = 0;
    u32 bad_states = 0;
    u32 fail_count[MAX_ORDER];
    kx_page_fail_fn fail_fn = nullptr;
    void *fail_ctx = nullptr;
    bool poison = true;
    kx_page_reclaim_fn reclaim_fn = nullptr;
    int fd = -1;           // the RAM behind the zone, which an alias maps a second time
    phys_addr_t alias = 0; // the memory controller's alias offset, 0 for none
    bool alias_mapped = false;
};

// Below the low mark an allocation first gives clean cached pages back until the high mark is
// reached again, as the platform's background reclaim would; an allocation that finds no block
// reclaims until one is free or nothing more can be given back.
constexpr ulong32 kLowMark = kZonePages / 64;
// For a zone of 65536 pages the marks would be 1024 and 2048 free pages.
constexpr ulong32 kHighMark = kZonePages / 32;

zone_state &zone()
{
    // The empty parentheses zero the arrays that have no initialiser. The object is not destroyed
    // at exit, so pages can still be freed while static objects are torn down.
    static zone_state *z = new zone_state();
    return *z;
}

bool test_bit(const u32 *bits, u32 i) { return bits[i / 32] & (1u << (i % 32)); }
void set_bit(u32 *bits, u32 i) { bits[i / 32] |= 1u << (i % 32); }
void clear_bit(u32 *bits, u32 i) { bits[i / 32] &= ~(1u << (i % 32)); }

// Caller holds the lock. The alias, once asked for and once the zone is mapped, at its own host
// place; it stays for the program's life, like the memory controller's decoding.
void map_alias(zone_state &z)
{
    // Called both when the alias is asked for and when the zone gets mapped, so the two may come
    // in either order; whichever is second does the work.
    if (!z.alias || !z.mapped || z.alias_mapped)
        return;
    void *want = phys_to_virt(KX_ZONE_START + z.alias);
    // Without the memory file the RAM is a private mapping, which can't be mapped a second time.
    void *m = z.fd < 0 ? MAP_FAILED
                       : mmap(want, KX_ZONE_END - KX_ZONE_START, PROT_READ | PROT_WRITE,
                              MAP_SHARED | MAP_FIXED_NOREPLACE | MAP_NORESERVE, z.fd, 0);
    // A host that doesn't know MAP_FIXED_NOREPLACE may place the mapping elsewhere instead of
    // failing. Such a mapping is useless here and is undone.
    if (m != want) {
        if (m != MAP_FAILED)
            munmap(m, KX_ZONE_END - KX_ZONE_START);
        printk(KERN_ERR "page_alloc: cannot map the RAM alias at host %p\n", want);
        return;
    }
    z.alias_mapped = true;
}

// Caller holds the lock. The host mapping is made on first use, at the host place of its physical
// addresses (addrspace.h).
void zone_init(zone_state &z)
{
    if (z.ready)
        return;
    // Set before the outcome is known, so a failed mapping is not tried again; mapped is what
    // tells whether pages exist.
    z.ready = true;
    void *want = phys_to_virt(KX_ZONE_START);
    // Backed by a memory file, so that an uncached alias can map the same pages again.
    z.fd = memfd_create("kx-ram", MFD_CLOEXEC);
    // Without a sized memory file the zone falls back to anonymous memory: allocation works as
    // before, but no alias can be made.
    if (z.fd >= 0 && ftruncate(z.fd, KX_ZONE_END - KX_ZONE_START) != 0) {
        close(z.fd);
        z.fd = -1;
    }
    const int flags = MAP_FIXED_NOREPLACE | MAP_NORESERVE |
                      (z.fd >= 0 ? MAP_SHARED : MAP_PRIVATE | MAP_ANONYMOUS);
    void *m = mmap(want, KX_ZONE_END - KX_ZONE_START, PROT_READ | PROT_WRITE | PROT_EXEC, flags,
                   z.fd, 0);
    if (m != want) {
        if (m != MAP_FAILED)
            munmap(m, KX_ZONE_END - KX_ZONE_START);
        printk(KERN_EMERG "page_alloc: cannot map RAM at host %p: no pages\n", want);
        return;
    }
    z.mapped = true;
    map_alias(z);
    for (ulong32 pfn = kZoneFirstPfn; pfn < kZoneEndPfn; pfn++)
        mem_map_storage[pfn].kx_state = PS_FREE;
    constexpr u32 top = MAX_ORDER - 1;
    // The zone starts as blocks of the top order only; smaller ones appear when take_block splits
    // them.
    for (u32 i = 0; i < (kZonePages >> top); i++)
        set_bit(z.free_bits[top], i);
    z.nr_free[top] = kZonePages >> top;
    z.free_pages = kZonePages;
    if (z.poison)
        KX_POISON(want, KX_ZONE_END - KX_ZONE_START);
}

const char *thread_comm(char *buf, size_t n)
{
    // Linux thread names take up to 16 bytes with the terminator. A smaller buffer may make the
    // call fail, and the name falls back to "kernel".
    if (pthread_getname_np(pthread_self(), buf, n) != 0)
        snprintf(buf, n, "kernel");
    return buf;
}

// Caller holds the lock; the report goes out without it.
void bad_page(zone_state &z, const struct page *page, const char *reason)
{
    z.bad_states++;
    char comm[16];
    printk(KERN_ALERT "BUG: Bad page state in process %s  pfn:%05x\n", thread_comm(comm, sizeof comm),
           page_to_pfn(page));
    printk(KERN_ALERT "page:%p refcount:%d order:%u state:%u\n", (const void *)page,
           page->_refcount, page->kx_order, page->kx_state);
    printk(KERN_ALERT "page dumped because: %s\n", reason);
}

bool in_zone(const struct page *page)
{
    // The pointer comparison is needed besides the range check, as a pointer from before the array
    // gives no meaningful frame number.
    ulong32 pfn = page_to_pfn(page);
    return page >= mem_map_storage && pfn >= kZoneFirstPfn && pfn < kZoneEndPfn;
}

// Checks that `page` heads an allocated block of `order`; reports and returns false otherwise.
bool check_head(zone_state &z, const struct page *page, unsigned int order, const char *what)
{
    char reason[96];
    // A null page is counted as a bad state but not printed, since there is no page to describe.
    if (!page || !in_zone(page)) {
        if (page)
            bad_page(z, page, "page outside the allocator's zone");
        else
            z.bad_states++;
        return false;
    }
    switch (page->kx_state) {
    case PS_HEAD:
        // The order given must be the one the block was allocated with. After split_page that is 0
        // for the single pages, so a free with the old order is reported here.
        if (page->kx_order != order) {
            snprintf(reason, sizeof reason, "%s with order %u of a block of order %u", what, order,
                     page->kx_order);
            bad_page(z, page, reason);
            return false;
        }
        if (page->_refcount <= 0) {
            bad_page(z, page, "nonzero _refcount expected");
            return false;
        }
        return true;
    case PS_FREE:
        snprintf(reason, sizeof reason, "%s of a free page (double free)", what);
        bad_page(z, page, reason);
        return false;
    case PS_TAIL:
        snprintf(reason, sizeof reason, "%s of a page inside an allocated block", what);
        bad_page(z, page, reason);
        return false;
    default:
        bad_page(z, page, "reserved page");
        return false;
    }
}

// Takes the lowest free block of the smallest order that has one, which keeps larger blocks whole
// as long as possible. The caller holds the lock and has checked that order is below MAX_ORDER.
struct page *take_block(zone_state &z, unsigned int order)
{
    unsigned int k = order;
    while (k < MAX_ORDER && !z.nr_free[k])
        k++;
    if (k == MAX_ORDER)
        return nullptr;
    // Orders with fewer than 32 blocks still occupy one word.
    u32 words = (kZonePages >> k) / 32 ? (kZonePages >> k) / 32 : 1;
    u32 idx = 0;
    for (u32 w = 0; w < words; w++) {
        if (z.free_bits[k][w]) {
            idx = w * 32 + __builtin_ctz(z.free_bits[k][w]);
            break;
        }
    }
    clear_bit(z.free_bits[k], idx);
    z.nr_free[k]--;
    // Keep the low half, give the high halves back.
    while (k > order) {
        // For one page out of block 3 of order 2, pages 12 to 15: order 1 keeps block 6 and frees
        // block 7, then order 0 keeps page 12 and frees page 13.
        k--;
        idx <<= 1;
        set_bit(z.free_bits[k], idx + 1);
        z.nr_free[k]++;
    }
    ulong32 pfn = kZoneFirstPfn + (idx << order);
    struct page *head = pfn_to_page(pfn);
    for (u32 i = 0; i < (1u << order); i++) {
        head[i].kx_state = i ? PS_TAIL : PS_HEAD;
        head[i].kx_order = (u8)order;
        // Only the head carries a reference count; tails stay at 0 until split_page makes them
        // heads.
        head[i]._refcount = i ? 0 : 1;
        head[i].flags = 0;
        head[i].private_ = 0;
        head[i].lru = {nullptr, nullptr};
    }
    z.free_pages -= 1u << order;
    // Done even with poisoning switched off, as the block may have been poisoned while it was
    // still on.
    KX_UNPOISON(page_address(head), PAGE_SIZE << order);
    return head;
}

// Returns a block whose last reference is gone. The caller holds the lock and has validated head
// and order; nothing is checked again here.
void give_block(zone_state &z, struct page *head, unsigned int order)
{
    for (u32 i = 0; i < (1u << order); i++) {
        head[i].kx_state = PS_FREE;
        head[i]._refcount = 0;
    }
    if (z.poison)
        KX_POISON(page_address(head), PAGE_SIZE << order);
    z.free_pages += 1u << order;
    u32 idx = (page_to_pfn(head) - kZoneFirstPfn) >> order;
    // Buddies differ in the lowest index bit. Freeing page 12 while page 13 is free gives block 6
    // of order 1; if block 7 is free too, they become block 3 of order 2. A set bit means that the
    // whole buddy is free at that order, so a partly used buddy stops the joining.
    while (order < MAX_ORDER - 1 && test_bit(z.free_bits[order], idx ^ 1)) {
        clear_bit(z.free_bits[order], idx ^ 1);
        z.nr_free[order]--;
        idx >>= 1;
        order++;
    }
    set_bit(z.free_bits[order], idx);
    z.nr_free[order]++;
}

void warn_alloc(gfp_t gfp, unsigned int order)
{
    if (gfp & __GFP_NOWARN)
        return;
    char comm[16], mode[160];
    printk(KERN_WARNING "%s: page allocation failure: order:%u, mode:%#x(%s), nodemask=(null)\n",
           thread_comm(comm, sizeof comm), order, gfp, kx_gfp_name(gfp, mode, sizeof mode));
}

} // namespace

extern "C" {
struct page *mem_map = mem_map_storage;
ulong32 max_mapnr = kZoneEndPfn;
}

extern "C" struct page *alloc_pages(gfp_t gfp_mask, unsigned int order)
{
    zone_state &z = zone();
    std::unique_lock<std::mutex> guard(z.lock);
    zone_init(z);
    // This test comes first because fail_count has no entry for an order of MAX_ORDER or more.
    bool fail = order >= MAX_ORDER || !z.mapped;
    if (!fail && z.fail_count[order]) {
        // A finite count is used up by one per failed request; KX_FAIL_ALWAYS stays until it is
        // replaced or reset.
        if (z.fail_count[order] != KX_FAIL_ALWAYS)
            z.fail_count[order]--;
        fail = true;
    }
    // The hook is asked only if no count has failed the request. It runs under the zone lock, so
    // it must not allocate or free pages here.
    if (!fail && z.fail_fn && z.fail_fn(gfp_mask, order, z.fail_ctx))
        fail = true;
    struct page *page = fail ? nullptr : take_block(z, order);
    // An injected failure also skips reclaim; otherwise the retry could find a block and hide it
    // from the caller.
    kx_page_reclaim_fn reclaim = fail ? nullptr : z.reclaim_fn;
    ulong32 free_now = z.free_pages;
    guard.unlock();
    if (reclaim && !page) {
        // Reclaim frees single pages, which may take a few rounds to join into a larger block.
        for (;;) {
            // Asks for enough to reach the high mark, but at least for the size of the block. With
            // plenty of free but scattered pages the first part is 0, and an order 3 request still
            // asks for 8.
            ulong32 want = free_now < kHighMark ? kHighMark - free_now : 0;
            if (want < (1u << order))
                want = 1u << order;
            // Runs unlocked because reclaim gives pages back through functions that take the lock.
            // A result of 0 ends the loop, which is what keeps it from spinning.
            if (!reclaim(want, gfp_mask))
                break;
            guard.lock();
            page = take_block(z, order);
            free_now = z.free_pages;
            guard.unlock();
            if (page)
                break;
        }
    } else if (reclaim && free_now < kLowMark) {
        // The request already has its page, so the result doesn't matter. The difference can't
        // wrap, as the low mark lies below the high one.
        reclaim(kHighMark - free_now, gfp_mask);
    }
    if (!page) {
        warn_alloc(gfp_mask, order);
        return nullptr;
    }
    // The block belongs to this caller by now, so clearing it needs no lock.
    if (gfp_mask & __GFP_ZERO)
        memset(page_address(page), 0, PAGE_SIZE << order);
    return page;
}

extern "C" ulong32 __get_free_pages(gfp_t gfp_mask, unsigned int order)
{
    struct page *page = alloc_pages(gfp_mask, order);
    // Callers get a board address rather than a host pointer, with 0 for failure; free_pages takes
    // the same address back.
    return page ? kx_page_board_addr(page) : 0;
}

extern "C" ulong32 get_zeroed_page(gfp_t gfp_mask) { return __get_free_pages(gfp_mask | __GFP_ZERO, 0); }

extern "C" void split_page(struct page *page, unsigned int order)
{
    zone_state &z = zone();
    std::lock_guard<std::mutex> guard(z.lock);
    if (!check_head(z, page, order, "split"))
        return;
    // Turns one block into single pages that are freed separately with order 0. The first page
    // keeps the references it had, the others start with one. Once freed, they join again like
    // other buddies.
    for (u32 i = 0; i < (1u << order); i++) {
        page[i].kx_state = PS_HEAD;
        page[i].kx_order = 0;
        if (i)
            page[i]._refcount = 1;
    }
}

extern "C" void __free_pages(struct page *page, unsigned int order)
{
    zone_state &z = zone();
    std::lock_guard<std::mutex> guard(z.lock);
    if (!check_head(z, page, order, "free"))
        return;
    // References added by get_page keep the block allocated; only the last release returns it.
    if (--page->_refcount == 0)
        give_block(z, page, order);
}

extern "C" void free_pages(ulong32 addr, unsigned int order)
{
    if (!addr)
        return;
    struct page *page = kx_virt_to_page(addr);
    // A page can be found for an address in its middle, so the offset is checked separately. The
    // guard's scope ends before __free_pages, which takes the lock itself.
    if (!page || (addr & ~PAGE_MASK)) {
        zone_state &z = zone();
        std::lock_guard<std::mutex> guard(z.lock);
        if (page)
            bad_page(z, page, "free of an address that is no page start");
        else
            z.bad_states++;
        return;
    }
    __free_pages(page, order);
}

extern "C" void get_page(struct page *page)
{
    zone_state &z = zone();
    std::lock_guard<std::mutex> guard(z.lock);
    // A tail page is refused: references are counted on the head alone.
    if (page && page->kx_state == PS_HEAD && page->_refcount > 0)
        page->_refcount++;
    else if (page)
        bad_page(z, page, "get_page of a page that is not allocated");
}

extern "C" void put_page(struct page *page)
{
    // The order comes from the page itself, so there is no wrong order to pass. A page already
    // freed still reaches check_head and is reported there.
    if (page)
        __free_pages(page, page->kx_order);
}

extern "C" ulong32 totalram_pages(void) { return kZonePages; }

extern "C" ulong32 nr_free_pages(void)
{
    zone_state &z = zone();
    std::lock_guard<std::mutex> guard(z.lock);
    // Sets up the zone first, so a query before the first allocation doesn't report 0 free pages.
    zone_init(z);
    return z.free_pages;
}

ulong32 kx_pages_in_use()
{
    zone_state &z = zone();
    std::lock_guard<std::mutex> guard(z.lock);
    zone_init(z);
    // An unmapped zone has free_pages at 0, which would otherwise read as fully in use.
    return z.mapped ? kZonePages - z.free_pages : 0;
}

u32 kx_page_bad_states()
{
    std::lock_guard<std::mutex> guard(zone().lock);
    return zone().bad_states;
}

void kx_page_alloc_fail(unsigned int order, u32 count)
{
    if (order >= MAX_ORDER)
        return;
    std::lock_guard<std::mutex> guard(zone().lock);
    // Replaces the count rather than adding to it: 3 fails the next three requests of this order,
    // and 0 disarms it.
    zone().fail_count[order] = count;
}

void kx_page_alloc_fail_hook(kx_page_fail_fn fn, void *ctx)
{
    std::lock_guard<std::mutex> guard(zone().lock);
    zone().fail_fn = fn;
    zone().fail_ctx = ctx;
}

void kx_page_alloc_fail_reset()
{
    zone_state &z = zone();
    std::lock_guard<std::mutex> guard(z.lock);
    // Clears the injected failures only; the reclaim hook and the bad state count stay as they
    // are.
    memset(z.fail_count, 0, sizeof z.fail_count);
    z.fail_fn = nullptr;
    z.fail_ctx = nullptr;
}

void kx_page_reclaim_hook(kx_page_reclaim_fn fn)
{
    std::lock_guard<std::mutex> guard(zone().lock);
    zone().reclaim_fn = fn;
}

int kx_ram_map_alias(phys_addr_t offset)
{
    zone_state &z = zone();
    std::lock_guard<std::mutex> guard(z.lock);
    if (!offset || offset % PAGE_SIZE || KX_ZONE_END + offset > 0x20000000u)
        return -EINVAL;
    // The offset can be chosen once. Asking again for the same one is allowed and retries a
    // mapping that isn't there yet.
    if (z.alias && z.alias != offset)
        return -EBUSY;
    z.alias = offset;
    map_alias(z);
    // Before the zone is mapped this returns 0 with the offset merely noted, and zone_init makes
    // the alias later.
    return z.mapped && !z.alias_mapped ? -ENOMEM : 0;
}

void kx_page_alloc_set_poison(bool on)
{
    zone_state &z = zone();
    std::lock_guard<std::mutex> guard(z.lock);
    z.poison = on;
    // Switching off clears the marks of blocks already free. Switching on again poisons nothing by
    // itself; blocks get their marks as they are freed.
    if (!on && z.mapped)
        KX_UNPOISON(phys_to_virt(KX_ZONE_START), KX_ZONE_END - KX_ZONE_START);
}

const char *kx_gfp_name(gfp_t gfp, char *buf, size_t len)
{
    static const struct {
        gfp_t mask;
        const char *name;
    } names[] = {
        {GFP_ATOMIC, "GFP_ATOMIC"},
        {GFP_USER, "GFP_USER"},
        {GFP_KERNEL_ACCOUNT, "GFP_KERNEL_ACCOUNT"},
        {GFP_KERNEL, "GFP_KERNEL"},
        {GFP_NOFS, "GFP_NOFS"},
        {GFP_NOIO, "GFP_NOIO"},
        {GFP_NOWAIT, "GFP_NOWAIT"},
        {__GFP_DMA, "GFP_DMA"},
        {__GFP_HIGHMEM, "__GFP_HIGHMEM"},
        {__GFP_DMA32, "GFP_DMA32"},
        {__GFP_HIGH, "__GFP_HIGH"},
        {__GFP_ATOMIC, "__GFP_ATOMIC"},
        {__GFP_IO, "__GFP_IO"},
        {__GFP_FS, "__GFP_FS"},
        {__GFP_NOWARN, "__GFP_NOWARN"},
        {__GFP_RETRY_MAYFAIL, "__GFP_RETRY_MAYFAIL"},
        {__GFP_NOFAIL, "__GFP_NOFAIL"},
        {__GFP_NORETRY, "__GFP_NORETRY"},
        {__GFP_COMP, "__GFP_COMP"},
        {__GFP_ZERO, "__GFP_ZERO"},
        {__GFP_NOMEMALLOC, "__GFP_NOMEMALLOC"},
        {__GFP_MEMALLOC, "__GFP_MEMALLOC"},
        {__GFP_HARDWALL, "__GFP_HARDWALL"},
        {__GFP_THISNODE, "__GFP_THISNODE"},
        {__GFP_RECLAIMABLE, "__GFP_RECLAIMABLE"},
        {__GFP_MOVABLE, "__GFP_MOVABLE"},
        {__GFP_ACCOUNT, "__GFP_ACCOUNT"},
        {__GFP_WRITE, "__GFP_WRITE"},
        {__GFP_RECLAIM, "__GFP_RECLAIM"},
        {__GFP_DIRECT_RECLAIM, "__GFP_DIRECT_RECLAIM"},
        {__GFP_KSWAPD_RECLAIM, "__GFP_KSWAPD_RECLAIM"},
    };
    size_t n = 0;
    buf[0] = 0;
    gfp_t left = gfp;
    for (const auto &e : names) {
        // The table is searched once from the top and matched bits are removed, so combined masks
        // have to stand before the flags they contain. GFP_KERNEL with __GFP_ZERO gives
        // "GFP_KERNEL|__GFP_ZERO" and not its single bits.
        if (left && (left & e.mask) == e.mask) {
            int w = snprintf(buf + n, len - n, "%s%s", n ? "|" : "", e.name);
            // snprintf returns the length it wanted. Holding n at len - 1 keeps later writes
            // inside the buffer once the text is cut off; len must be at least 1.
            if (w > 0)
                n = n + (size_t)w < len ? n + w : len - 1;
            left &= ~e.mask;
        }
    }
    if (left && n + 1 < len)
        snprintf(buf + n, len - n, "%s%#x", n ? "|" : "", left);
    return buf;
}
