// kmalloc and friends on the host heap, with failure injection and live-allocation accounting.
#include "platform/kernel/slab.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <malloc.h>

#include "platform/kernel/export.h"
#include "platform/kernel/printk.h"
#include "platform/kernel/vmalloc.h"

namespace {

// Allocates host heap blocks for the kmalloc family and keeps count of what is live. New heap
// blocks come through kmalloc, which tests the size, asks injected_failure, then calls malloc and
// account; kfree takes the block off the books and frees it. kvmalloc tries the same path and
// turns to vmalloc for large blocks. The shared counters are atomics, so no lock guards them.
std::atomic<long> live_count{0};
std::atomic<long> live_bytes{0};
std::atomic<u32> fail_countdown{0}; // nth allocation from now fails; 0 = off
std::atomic<u32> fail_run{0};       // this many next allocations fail
std::atomic<u32> failures{0};
std::atomic<bool> warned_huge{false};

// A run of failures is used up before the countdown moves. With the countdown at 3, two calls
// lower it to 1, and the third sees 1, fails and leaves 0, which means off.
bool injected_failure()
{
    u32 run = fail_run.load();
    // A failed exchange reloads run, so the empty body retries with the fresh value; on success
    // run keeps the count from before the decrement.
    while (run && !fail_run.compare_exchange_weak(run, run - 1)) {
    }
    if (run) {
        failures++;
        return true;
    }
    u32 n = fail_countdown.load();
    while (n && !fail_countdown.compare_exchange_weak(n, n - 1)) {
    }
    if (n == 1) {
        failures++;
        return true;
    }
    return false;
}

// The block must still be allocated here, because its usable size is read from the heap; that size
// may exceed the request.
void account(void *p, long sign)
{
    live_count += sign;
    live_bytes += sign * (long)malloc_usable_size(p);
}

} // namespace

extern "C" void *kmalloc(size_t size, gfp_t flags)
{
    if (!size)
        return ZERO_SIZE_PTR;
    // Exactly 4194304 bytes still pass. Zero and oversized requests return before the injection
    // test, so they do not use up a planned failure.
    if (size > KMALLOC_MAX_SIZE) {
        // The platform refuses these in the page allocator, warning once.
        if (!(flags & __GFP_NOWARN) && !warned_huge.exchange(true))
            printk(KERN_WARNING "WARNING: kmalloc of %zu bytes is beyond the largest page block\n",
                   size);
        return nullptr;
    }
    if (injected_failure())
        return nullptr;
    void *p = malloc(size);
    if (!p)
        return nullptr;
    account(p, 1);
    if (flags & __GFP_ZERO)
        memset(p, 0, size);
    return p;
}

extern "C" void *kzalloc(size_t size, gfp_t flags) { return kmalloc(size, flags | __GFP_ZERO); }

extern "C" void *kmalloc_array(size_t n, size_t size, gfp_t flags)
{
    // The division gives the largest count whose product still fits size_t; a zero size skips it
    // and ends as ZERO_SIZE_PTR.
    if (size && n > (size_t)-1 / size)
        return nullptr;
    return kmalloc(n * size, flags);
}

extern "C" void *kcalloc(size_t n, size_t size, gfp_t flags)
{
    return kmalloc_array(n, size, flags | __GFP_ZERO);
}

extern "C" void *krealloc(const void *p, size_t size, gfp_t flags)
{
    if (ZERO_OR_NULL_PTR(p))
        return kmalloc(size, flags);
    if (!size) {
        kfree(p);
        return ZERO_SIZE_PTR;
    }
    size_t old = malloc_usable_size(const_cast<void *>(p));
    if (size <= old)
        return const_cast<void *>(p);
    // Zeroing is left out because the old bytes are copied over the front; the tail is cleared
    // separately below.
    void *n = kmalloc(size, flags & ~__GFP_ZERO);
    if (!n)
        return nullptr; // the old block stays valid, as on the platform
    memcpy(n, p, old);
    if (flags & __GFP_ZERO)
        memset((char *)n + old, 0, size - old);
    kfree(p);
    return n;
}

extern "C" void kfree(const void *p)
{
    if (ZERO_OR_NULL_PTR(p))
        return;
    // Accounting comes first, since the usable size cannot be read after free.
    account(const_cast<void *>(p), -1);
    free(const_cast<void *>(p));
}

extern "C" void kzfree(const void *p)
{
    if (ZERO_OR_NULL_PTR(p))
        return;
    memset(const_cast<void *>(p), 0, malloc_usable_size(const_cast<void *>(p)));
    kfree(p);
}

extern "C" char *kstrdup(const char *s, gfp_t flags)
{
    if (!s)
        return nullptr;
    return (char *)kmemdup(s, strlen(s) + 1, flags);
}

extern "C" char *kstrndup(const char *s, size_t max, gfp_t flags)
{
    if (!s)
        return nullptr;
    size_t n = strnlen(s, max);
    char *d = (char *)kmalloc(n + 1, flags);
    if (d) {
        memcpy(d, s, n);
        d[n] = 0;
    }
    return d;
}

extern "C" void *kmemdup(const void *src, size_t len, gfp_t flags)
{
    void *d = kmalloc(len, flags);
    // With len 0 a successful d is ZERO_SIZE_PTR, which is not null but must not be written.
    if (d && len)
        memcpy(d, src, len);
    return d;
}

extern "C" void *kvmalloc(size_t size, gfp_t flags)
{
    // As on the platform: large requests try the heap without retrying or warning, then vmalloc.
    // vmalloc allocates internally with GFP_KERNEL: other flags stay on the heap.
    if ((flags & GFP_KERNEL) != GFP_KERNEL)
        return kmalloc(size, flags);
    gfp_t kflags = flags;
    if (size > PAGE_SIZE)
        kflags |= __GFP_NOWARN | __GFP_NORETRY;
    void *p = kmalloc(size, kflags);
    // Up to one page there is no fallback; above it, a refused or injected kmalloc failure goes on
    // to vmalloc.
    if (p || size <= PAGE_SIZE)
        return p;
    p = vmalloc((ulong32)size);
    // vmalloc is not given the flags, so the zeroing is done here.
    if (p && (flags & __GFP_ZERO))
        memset(p, 0, size);
    return p;
}

extern "C" void *kvzalloc(size_t size, gfp_t flags) { return kvmalloc(size, flags | __GFP_ZERO); }

extern "C" void kvfree(const void *p)
{
    if (is_vmalloc_addr(p))
        vfree(p);
    else
        kfree(p);
}

void kx_kmalloc_fail_nth(u32 n) { fail_countdown = n; }
void kx_kmalloc_fail_next(u32 count) { fail_run = count; }
void kx_kmalloc_fail_reset()
{
    fail_countdown = 0;
    fail_run = 0;
}
u32 kx_kmalloc_failures() { return failures; }
long kx_kmalloc_live() { return live_count; }
long kx_kmalloc_live_bytes() { return live_bytes; }

EXPORT_SYMBOL(kmalloc);
EXPORT_SYMBOL(kzalloc);
EXPORT_SYMBOL(kcalloc);
EXPORT_SYMBOL(kmalloc_array);
EXPORT_SYMBOL(krealloc);
EXPORT_SYMBOL(kfree);
EXPORT_SYMBOL(kzfree);
EXPORT_SYMBOL(kstrdup);
EXPORT_SYMBOL(kstrndup);
EXPORT_SYMBOL(kmemdup);
EXPORT_SYMBOL(kvmalloc);
EXPORT_SYMBOL(kvzalloc);
EXPORT_SYMBOL(kvfree);
