// The vmalloc range: area placement, host backing (mapped on allocation, unmapped on free) and the
// I/O areas that ioremap uses above KSEG1's reach.
#include "platform/kernel/vmalloc.h"

#include <cstring>
#include <map>
#include <mutex>
#include <pthread.h>
#include <sys/mman.h>

#include "platform/kernel/errno.h"
#include "platform/kernel/mm.h"
#include "platform/kernel/printk.h"
#include "platform/kernel/slab.h"

namespace {

// Hands out address ranges inside the vmalloc window and keeps them in one map, shared by three
// kinds of area: allocations with host memory behind them, I/O windows that only record a physical
// address, and ranges blocked for tests. Each kind gets its place through find_room, so areas do
// not overlap. Code that searches or changes the map holds the lock in vm_state from the search
// until the record is entered or erased. vfree, the I/O release and the test release each remove
// only their own kind.
enum class area_kind : u8 { alloc, io, occupied };

// The record repeats its map key in start. data_size leaves the guard page out, so lookups compare
// against it, while placement uses span. phys has a meaning only for the io kind and is 0
// otherwise.
struct area {
    u32 start;
    u32 span;      // bytes the area takes in the range, guard page included (u64-free: < 4 GiB)
    u32 data_size; // bytes of memory (or of I/O window) behind it
    area_kind kind;
    phys_addr_t phys;
    const void *caller;
};

struct vm_state {
    std::mutex lock;
    std::map<u32, area> areas; // by start
    u32 alloc_areas = 0;
    u32 alloc_bytes = 0;
    u32 bad_frees = 0;
    u32 fail_next = 0;
};

vm_state &vm()
{
    // Built on first use and never destroyed, so it can be called from static constructors and
    // destructors in any order.
    static vm_state *s = new vm_state();
    return *s;
}

// First fit at the lowest address: the start of a span of `span` bytes in [lo, hi) aligned to
// `align`, or 0. Caller holds the lock.
u32 find_room(vm_state &s, u64 span, u32 align, u32 lo, u32 hi)
{
    if (lo < VMALLOC_START)
        lo = VMALLOC_START;
    if (hi > VMALLOC_END || hi == 0)
        hi = VMALLOC_END;
    if (!span || lo >= hi)
        return 0;
    // An alignment below a page, such as the 1 that vmalloc passes, becomes a page. The 64-bit
    // type keeps the rounding and the sums below from wrapping at 4 GiB.
    u64 a = align < PAGE_SIZE ? PAGE_SIZE : align;
    u64 addr = (lo + a - 1) / a * a;
    // The map is sorted by start, so one pass finds the lowest gap. With 4 KiB pages, a span of
    // 0x3000 and areas 0xd0000000..0xd0002000 and 0xd0004000..0xd0006000, the candidate moves to
    // 0xd0002000, fails to fit before 0xd0004000, and ends at 0xd0006000. Only the final test
    // against hi decides whether that is still inside the window.
    for (const auto &[start, ar] : s.areas) {
        u64 end = (u64)start + ar.span;
        if (end <= addr)
            continue;
        if (addr + span <= start)
            break;
        addr = (end + a - 1) / a * a;
    }
    return addr + span <= hi ? (u32)addr : 0;
}

u64 page_round(u64 size) { return (size + PAGE_SIZE - 1) & ~(u64)(PAGE_SIZE - 1); }

// How much of the range an area of `size` bytes takes.
u64 span_of(u32 size, u32 vm_flags)
{
    return page_round(size) + ((vm_flags & VM_NO_GUARD) ? 0 : PAGE_SIZE);
}

const char *thread_comm(char *buf, size_t n)
{
    if (pthread_getname_np(pthread_self(), buf, n) != 0)
        snprintf(buf, n, "kernel");
    return buf;
}

void warn_vmalloc_failure(gfp_t gfp, u32 size)
{
    if (gfp & __GFP_NOWARN)
        return;
    // 16 bytes is the Linux limit for a thread name with its NUL; pthread_getname_np refuses a
    // smaller buffer.
    char comm[16], mode[160];
    printk(KERN_WARNING "%s: vmalloc: allocation failure: %u bytes, mode:%#x(%s), nodemask=(null)\n",
           thread_comm(comm, sizeof comm), size, gfp, kx_gfp_name(gfp, mode, sizeof mode));
}

} // namespace

extern "C" void *__vmalloc_node_range(ulong32 size, ulong32 align, ulong32 start, ulong32 end,
                                      gfp_t gfp_mask, pgprot_t prot, ulong32 vm_flags, int node,
                                      const void *caller)
{
    (void)prot;
    (void)node;
    vm_state &s = vm();
    // Refused before the injected-failure count is looked at, so such a request does not use up
    // one of the failures set by kx_vmalloc_fail_next.
    if (!size || (size >> PAGE_SHIFT) > totalram_pages()) {
        warn_vmalloc_failure(gfp_mask, size);
        return nullptr;
    }
    u32 data_size = (u32)page_round(size);
    std::unique_lock<std::mutex> guard(s.lock);
    if (s.fail_next) {
        // The lock is dropped before printing here and on the later failure paths, so other
        // threads do not wait for the message.
        s.fail_next--;
        guard.unlock();
        warn_vmalloc_failure(gfp_mask, size);
        return nullptr;
    }
    u64 span = span_of(size, vm_flags);
    u32 addr = find_room(s, span, align, start, end);
    if (!addr) {
        guard.unlock();
        if (!(gfp_mask & __GFP_NOWARN))
            printk(KERN_WARNING
                   "vmap allocation for size %u failed: use vmalloc=<size> to increase size\n",
                   (u32)span);
        warn_vmalloc_failure(gfp_mask, size);
        return nullptr;
    }
    void *host = kx_board_to_host(addr);
    // Only data_size is mapped: the guard page takes up room in the map but gets no memory. The
    // lock stays held, since otherwise another thread could be given the same address before the
    // record below is entered.
    void *m = mmap(host, data_size, PROT_READ | PROT_WRITE | PROT_EXEC,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE | MAP_NORESERVE, -1, 0);
    if (m != host) {
        // Something of the host sits there (or an old kernel ignored the no-replace flag).
        if (m != MAP_FAILED)
            munmap(m, data_size);
        guard.unlock();
        printk(KERN_ERR "vmalloc: host memory at %p for 0x%08x is taken\n", host, addr);
        warn_vmalloc_failure(gfp_mask, size);
        return nullptr;
    }
    // Recorded only once the mapping stands, so the failure paths above have nothing to undo.
    s.areas[addr] = area{addr, (u32)span, data_size, area_kind::alloc, 0, caller};
    s.alloc_areas++;
    s.alloc_bytes += data_size;
    return host; // fresh anonymous memory: already zero
}

extern "C" void *__vmalloc(ulong32 size, gfp_t gfp_mask, pgprot_t prot)
{
    // The return address has to be taken in each wrapper; taken inside __vmalloc_node_range it
    // would name the wrapper instead of its caller.
    return __vmalloc_node_range(size, 1, VMALLOC_START, VMALLOC_END, gfp_mask, prot, 0,
                                NUMA_NO_NODE, __builtin_return_address(0));
}

extern "C" void *vmalloc(ulong32 size)
{
    return __vmalloc_node_range(size, 1, VMALLOC_START, VMALLOC_END, GFP_KERNEL, PAGE_KERNEL, 0,
                                NUMA_NO_NODE, __builtin_return_address(0));
}

extern "C" void *vzalloc(ulong32 size)
{
    return __vmalloc_node_range(size, 1, VMALLOC_START, VMALLOC_END, GFP_KERNEL | __GFP_ZERO,
                                PAGE_KERNEL, 0, NUMA_NO_NODE, __builtin_return_address(0));
}

extern "C" void vfree(const void *addr)
{
    if (!addr)
        return;
    vm_state &s = vm();
    u32 b = kx_host_to_board(addr);
    if (b & ~PAGE_MASK) {
        printk(KERN_ERR "Trying to vfree() bad address (%p)\n", addr);
        std::lock_guard<std::mutex> guard(s.lock);
        s.bad_frees++;
        return;
    }
    std::unique_lock<std::mutex> guard(s.lock);
    auto it = b ? s.areas.find(b) : s.areas.end();
    // Only the exact start of an allocation is accepted. An address further inside it, an I/O
    // window or an occupied range is counted as a bad free and left in place.
    if (it == s.areas.end() || it->second.kind != area_kind::alloc) {
        s.bad_frees++;
        guard.unlock();
        printk(KERN_ERR "Trying to vfree() nonexistent vm area (%p)\n", addr);
        return;
    }
    // Unmapped before the lock is released: a thread that found the room free while the old
    // mapping was still there would have its no-replace mmap refused.
    munmap(const_cast<void *>(addr), it->second.data_size);
    s.alloc_areas--;
    s.alloc_bytes -= it->second.data_size;
    s.areas.erase(it);
}

extern "C" bool is_vmalloc_addr(const void *addr)
{
    // A pure range test, which is also true for addresses in guard pages and in gaps that no area
    // covers.
    u32 b = kx_host_to_board(addr);
    return b >= VMALLOC_START && b < VMALLOC_END;
}

extern "C" struct page *vmalloc_to_page(const void *addr)
{
    (void)addr;
    return nullptr;
}

bool kx_vmalloc_has_room(u32 size, u32 start, u32 end)
{
    vm_state &s = vm();
    std::lock_guard<std::mutex> guard(s.lock);
    return size && find_room(s, span_of(size, 0), PAGE_SIZE, start, end) != 0;
}

u32 kx_vmalloc_area_start(u32 va)
{
    vm_state &s = vm();
    std::lock_guard<std::mutex> guard(s.lock);
    // upper_bound gives the first area starting after va, so the one before it is the only
    // candidate. For an area at 0xd0000000 with 0x1000 bytes of data, 0xd0000fff yields 0xd0000000
    // and 0xd0001000, in the guard page, yields 0.
    auto it = s.areas.upper_bound(va);
    if (it == s.areas.begin())
        return 0;
    --it;
    return va - it->first < it->second.data_size ? it->first : 0;
}

u32 kx_vmalloc_areas() { return vm().alloc_areas; }
u32 kx_vmalloc_bytes() { return vm().alloc_bytes; }
u32 kx_vmalloc_bad_frees() { return vm().bad_frees; }

void kx_vmalloc_fail_next(u32 count)
{
    std::lock_guard<std::mutex> guard(vm().lock);
    vm().fail_next = count;
}

void kx_vmalloc_fail_reset() { kx_vmalloc_fail_next(0); }

int kx_vmalloc_occupy(u32 start, u32 size)
{
    if (!size || (start & ~PAGE_MASK) || start < VMALLOC_START || (u64)start + size > VMALLOC_END)
        return -EINVAL;
    vm_state &s = vm();
    std::lock_guard<std::mutex> guard(s.lock);
    u32 span = (u32)page_round(size);
    // The window is exactly as wide as the span, so any overlap pushes the candidate past its end
    // and the result is 0 instead of start.
    if (find_room(s, span, PAGE_SIZE, start, start + span) != start)
        return -EBUSY;
    s.areas[start] = area{start, span, span, area_kind::occupied, 0, nullptr};
    return 0;
}

void kx_vmalloc_release_occupied()
{
    vm_state &s = vm();
    std::lock_guard<std::mutex> guard(s.lock);
    for (auto it = s.areas.begin(); it != s.areas.end();)
        it = it->second.kind == area_kind::occupied ? s.areas.erase(it) : std::next(it);
}

u32 kx_vmalloc_map_io(phys_addr_t phys, u32 size)
{
    // The window covers whole pages around [phys, phys + size), as the platform maps them.
    phys_addr_t first = phys & PAGE_MASK;
    // In 64 bits because a window may end at 4 GiB. With 4 KiB pages, phys 0x20000ff0 and size
    // 0x20 touch two pages: first is 0x20000000 and bytes is 0x2000. If the area lands at
    // 0xd0000000, the caller gets 0xd0000ff0.
    u64 last = (u64)phys + size;
    u64 bytes = ((last + PAGE_SIZE - 1) & ~(u64)(PAGE_SIZE - 1)) - first;
    if (!size || bytes >= VMALLOC_END - VMALLOC_START)
        return 0;
    vm_state &s = vm();
    std::lock_guard<std::mutex> guard(s.lock);
    u32 addr = find_room(s, bytes + PAGE_SIZE, PAGE_SIZE, VMALLOC_START, VMALLOC_END);
    if (!addr)
        return 0;
    s.areas[addr] = area{addr, (u32)bytes + PAGE_SIZE, (u32)bytes, area_kind::io, first, nullptr};
    return addr + (phys - first);
}

bool kx_vmalloc_io_phys(u32 va, phys_addr_t *phys)
{
    vm_state &s = vm();
    std::lock_guard<std::mutex> guard(s.lock);
    auto it = s.areas.upper_bound(va);
    if (it == s.areas.begin())
        return false;
    --it;
    const area &ar = it->second;
    // Fails for the guard page too, and *phys is then left as it was.
    if (ar.kind != area_kind::io || va - ar.start >= ar.data_size)
        return false;
    *phys = ar.phys + (va - ar.start);
    return true;
}

int kx_vmalloc_unmap_io(u32 va)
{
    vm_state &s = vm();
    std::lock_guard<std::mutex> guard(s.lock);
    // The mask lets the caller pass back the value from kx_vmalloc_map_io with its offset into the
    // page. An address in a later page of the window finds nothing.
    auto it = s.areas.find(va & PAGE_MASK);
    if (it == s.areas.end() || it->second.kind != area_kind::io)
        return -EINVAL;
    s.areas.erase(it);
    return 0;
}
