// Per-CPU areas: copies of the "kx_percpu" section with a dynamic part, and the dynamic allocator.
#include "platform/kernel/percpu.h"

#include <cstring>
#include <mutex>
#include <sys/mman.h>

// The linker's bounds of the per-CPU section.
extern "C" const char __start_kx_percpu[] __attribute__((weak));
extern "C" const char __stop_kx_percpu[] __attribute__((weak));

namespace {

constexpr uintptr_t kPage = 4096;

struct free_range {
    uintptr_t off;  // offset in the dynamic part
    uintptr_t size;
    free_range *next;
};

struct block {
    uintptr_t off;
    uintptr_t size;
    block *next;
};

struct percpu_state {
    std::mutex lock;
    bool ready = false;
    char *areas = nullptr;     // NR_CPUS areas, unit_size apart
    uintptr_t static_size = 0; // the section, rounded to a page
    uintptr_t unit_size = 0;
    free_range *free = nullptr;
    block *used = nullptr;
};

percpu_state &P()
{
    static percpu_state *p = new percpu_state;
    return *p;
}

// The section always exists: this variable lives in it (each CPU's own number, as on the board).
DEFINE_PER_CPU(int, kx_percpu_cpu_number);

void setup_locked(percpu_state &p)
{
    if (p.ready)
        return;
    const char *start = __start_kx_percpu;
    const char *stop = __stop_kx_percpu;
    uintptr_t size = (uintptr_t)(stop - start);
    p.static_size = (size + kPage - 1) & ~(kPage - 1);
    p.unit_size = p.static_size + KX_PERCPU_DYNAMIC_SIZE;
    // Anonymous memory is zero-filled and only takes room where it is touched.
    void *m = mmap(nullptr, p.unit_size * NR_CPUS, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED)
        return;
    p.areas = (char *)m;
    for (int cpu = 0; cpu < NR_CPUS; cpu++) {
        char *area = p.areas + cpu * p.unit_size;
        memcpy(area, start, size);
        __per_cpu_offset[cpu] = (uintptr_t)area - (uintptr_t)start;
    }
    p.free = new free_range{0, KX_PERCPU_DYNAMIC_SIZE, nullptr};
    p.ready = true;
    for (int cpu = 0; cpu < NR_CPUS; cpu++)
        per_cpu(kx_percpu_cpu_number, cpu) = cpu;
}

__attribute__((constructor(101))) void percpu_early_setup() { setup_per_cpu_areas(); }

} // namespace

extern "C" {

uintptr_t __per_cpu_offset[NR_CPUS];

void setup_per_cpu_areas(void)
{
    percpu_state &p = P();
    std::lock_guard<std::mutex> g(p.lock);
    setup_locked(p);
}

void *__alloc_percpu(size_t size, size_t align)
{
    percpu_state &p = P();
    std::lock_guard<std::mutex> g(p.lock);
    setup_locked(p);
    if (!p.ready || !size || align > kPage)
        return nullptr;
    if (align < sizeof(void *))
        align = sizeof(void *);
    uintptr_t need = (size + align - 1) & ~(uintptr_t)(align - 1);
    // First fit; the areas are page aligned, so an aligned offset is an aligned address.
    for (free_range **pp = &p.free; *pp; pp = &(*pp)->next) {
        free_range *r = *pp;
        uintptr_t base = p.static_size + r->off;
        uintptr_t pad = ((base + align - 1) & ~(uintptr_t)(align - 1)) - base;
        if (r->size < pad + need)
            continue;
        uintptr_t off = r->off + pad;
        free_range **link = pp;
        if (pad) {
            free_range *front = new free_range{r->off, pad, r};
            *pp = front;
            link = &front->next;
        }
        r->off = off + need;
        r->size -= pad + need;
        if (!r->size) {
            *link = r->next;
            delete r;
        }
        p.used = new block{off, need, p.used};
        for (int cpu = 0; cpu < NR_CPUS; cpu++)
            memset(p.areas + cpu * p.unit_size + p.static_size + off, 0, need);
        return (void *)((uintptr_t)__start_kx_percpu + p.static_size + off);
    }
    return nullptr;
}

void *__alloc_percpu_gfp(size_t size, size_t align, gfp_t gfp)
{
    (void)gfp;
    return __alloc_percpu(size, align);
}

void free_percpu(void *ptr)
{
    if (!ptr)
        return;
    percpu_state &p = P();
    std::lock_guard<std::mutex> g(p.lock);
    uintptr_t off = (uintptr_t)ptr - (uintptr_t)__start_kx_percpu - p.static_size;
    for (block **bp = &p.used; *bp; bp = &(*bp)->next) {
        block *b = *bp;
        if (b->off != off)
            continue;
        *bp = b->next;
        // Back into the free list, in offset order, merged with its neighbours.
        free_range **pp = &p.free;
        while (*pp && (*pp)->off < b->off)
            pp = &(*pp)->next;
        free_range *r = new free_range{b->off, b->size, *pp};
        *pp = r;
        delete b;
        for (free_range *q = p.free; q && q->next;) {
            if (q->off + q->size == q->next->off) {
                free_range *n = q->next;
                q->size += n->size;
                q->next = n->next;
                delete n;
            } else {
                q = q->next;
            }
        }
        return;
    }
}

} // extern "C"

EXPORT_SYMBOL(__per_cpu_offset);
EXPORT_SYMBOL(__alloc_percpu);
EXPORT_SYMBOL(__alloc_percpu_gfp);
EXPORT_SYMBOL(free_percpu);
