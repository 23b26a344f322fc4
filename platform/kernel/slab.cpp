// kmalloc and friends on the host heap.
#include "platform/kernel/slab.h"

#include <cstdlib>
#include <cstring>

extern "C" void *kmalloc(size_t size, gfp_t flags)
{
    void *p = malloc(size ? size : 1);
    if (p && (flags & __GFP_ZERO))
        memset(p, 0, size);
    return p;
}

extern "C" void *kzalloc(size_t size, gfp_t flags) { return kmalloc(size, flags | __GFP_ZERO); }

extern "C" void *kcalloc(size_t n, size_t size, gfp_t flags)
{
    if (size && n > (size_t)-1 / size)
        return nullptr;
    return kzalloc(n * size, flags);
}

extern "C" void *krealloc(const void *p, size_t size, gfp_t flags)
{
    (void)flags;
    return realloc(const_cast<void *>(p), size ? size : 1);
}

extern "C" void kfree(const void *p) { free(const_cast<void *>(p)); }

extern "C" char *kstrdup(const char *s, gfp_t flags)
{
    if (!s)
        return nullptr;
    size_t n = strlen(s) + 1;
    char *d = (char *)kmalloc(n, flags);
    if (d)
        memcpy(d, s, n);
    return d;
}

extern "C" void *vmalloc(u32 size) { return kmalloc(size, GFP_KERNEL); }
extern "C" void *vzalloc(u32 size) { return kzalloc(size, GFP_KERNEL); }
extern "C" void vfree(const void *p) { kfree(p); }
