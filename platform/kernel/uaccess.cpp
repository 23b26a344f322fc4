// User-memory copies over host memory, with the fault injection that tests drive.
#include "platform/kernel/uaccess.h"

#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

#include "platform/kernel/export.h"

namespace {

struct range {
    uintptr_t start, end;
};

std::mutex lock;
range faulting[8];
int n_faulting;
range denied[8];
int n_denied;
int fault_next;

bool overlaps(const range *set, int n, uintptr_t s, uintptr_t e)
{
    for (int i = 0; i < n; i++)
        if (s < set[i].end && set[i].start < e)
            return true;
    return false;
}

// Bytes of [addr, addr + n) that can be touched before the first fault.
size_t usable_prefix(const void *addr, size_t n)
{
    std::lock_guard<std::mutex> g(lock);
    if (fault_next > 0) {
        fault_next--;
        return 0;
    }
    uintptr_t s = (uintptr_t)addr;
    if (s + n < s || overlaps(denied, n_denied, s, s + n))
        return 0;
    size_t ok = n;
    if (s < 4096)
        return 0;
    for (int i = 0; i < n_faulting; i++)
        if (s < faulting[i].end && faulting[i].start < s + n) {
            size_t before = faulting[i].start > s ? faulting[i].start - s : 0;
            if (before < ok)
                ok = before;
        }
    return ok;
}

void add(range *set, int *n, const void *addr, size_t size)
{
    std::lock_guard<std::mutex> g(lock);
    if (*n < 8)
        set[(*n)++] = {(uintptr_t)addr, (uintptr_t)addr + size};
}

} // namespace

extern "C" {

int kx_access_ok(const void __user *addr, size_t size)
{
    std::lock_guard<std::mutex> g(lock);
    uintptr_t s = (uintptr_t)addr;
    if (s + size < s)
        return 0;
    return !overlaps(denied, n_denied, s, s + size);
}

size_t copy_to_user(void __user *to, const void *from, size_t n)
{
    if (!n)
        return 0;
    size_t ok = usable_prefix(to, n);
    if (ok)
        memcpy(to, from, ok);
    return n - ok;
}

size_t copy_from_user(void *to, const void __user *from, size_t n)
{
    if (!n)
        return 0;
    size_t ok = usable_prefix(from, n);
    if (ok)
        memcpy(to, from, ok);
    // As on the platform, what could not be copied is zeroed in the kernel buffer.
    memset((char *)to + ok, 0, n - ok);
    return n - ok;
}

size_t clear_user(void __user *to, size_t n)
{
    if (!n)
        return 0;
    size_t ok = usable_prefix(to, n);
    if (ok)
        memset(to, 0, ok);
    return n - ok;
}

long strncpy_from_user(char *dst, const char __user *src, long count)
{
    if (count <= 0)
        return 0;
    size_t ok = usable_prefix(src, (size_t)count);
    for (size_t i = 0; i < ok; i++) {
        dst[i] = src[i];
        if (!src[i])
            return (long)i;
    }
    return ok == (size_t)count ? count : -EFAULT;
}

long strnlen_user(const char __user *src, long n)
{
    if (n <= 0)
        return 0;
    size_t ok = usable_prefix(src, (size_t)n);
    for (size_t i = 0; i < ok; i++)
        if (!src[i])
            return (long)i + 1;
    return ok == (size_t)n ? n + 1 : 0;
}

int kx_get_user_bytes(void *dst, const void __user *src, size_t size)
{
    if (copy_from_user(dst, src, size)) {
        memset(dst, 0, size);
        return -EFAULT;
    }
    return 0;
}

int kx_put_user_bytes(void __user *dst, const void *src, size_t size)
{
    // get_user/put_user move one object at once: a fault anywhere leaves the destination alone.
    if (usable_prefix(dst, size) != size)
        return -EFAULT;
    memcpy(dst, src, size);
    return 0;
}

// A user-mode build takes no real faults: the kernel's own pipe tells, since the kernel refuses to
// copy from an unmapped source with EFAULT instead of faulting. Each thread has its own pipe, so
// readers on several CPUs never see each other's bytes.
long probe_kernel_read(void *dst, const void *src, size_t size)
{
    static thread_local int fds[2] = {-1, -1};
    if (fds[0] < 0 && pipe2(fds, O_CLOEXEC | O_NONBLOCK))
        return -EFAULT;
    u8 *out = (u8 *)dst;
    const u8 *in = (const u8 *)src;
    while (size) {
        size_t n = size < 512 ? size : 512;
        ssize_t w = write(fds[1], in, n);
        if (w <= 0)
            return -EFAULT;
        if (read(fds[0], out, (size_t)w) != w)
            return -EFAULT;
        in += w;
        out += w;
        size -= (size_t)w;
    }
    return 0;
}

void kx_uaccess_fault_range(const void *addr, size_t size) { add(faulting, &n_faulting, addr, size); }
void kx_uaccess_deny_range(const void *addr, size_t size) { add(denied, &n_denied, addr, size); }

void kx_uaccess_fault_next(int copies)
{
    std::lock_guard<std::mutex> g(lock);
    fault_next = copies;
}

void kx_uaccess_reset(void)
{
    std::lock_guard<std::mutex> g(lock);
    n_faulting = n_denied = fault_next = 0;
}

} // extern "C"

EXPORT_SYMBOL(copy_to_user);
EXPORT_SYMBOL(copy_from_user);
EXPORT_SYMBOL(clear_user);
EXPORT_SYMBOL(strncpy_from_user);
EXPORT_SYMBOL(strnlen_user);
