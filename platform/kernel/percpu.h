// Per-CPU data. DEFINE_PER_CPU places a variable in the section "kx_percpu", which holds the
// initial image only. At start-up (before main, or at the first dynamic allocation) one area per
// CPU is made: a copy of the section followed by a dynamic part, every area the same size, so that
// CPU c's copy of anything is its section address plus __per_cpu_offset[c]. CPU 0 gets a copy too
// (its offset is not 0): the section itself is never written after set-up.
//
// alloc_percpu returns an address in the section's address space past its end, at the block's
// offset in the dynamic part; that address is never dereferenced itself, but adding
// __per_cpu_offset[c] reaches CPU c's zero-filled copy, just as for static variables. A loadable
// module's per-CPU section is such a block, filled by its loader.
#pragma once

#include "platform/kernel/export.h"
#include "platform/kernel/slab.h"
#include "platform/kernel/smp.h"
#include "platform/kernel/types.h"

#define KX_PERCPU_SECTION "kx_percpu"
// Room for dynamic per-CPU blocks in every CPU's area.
#define KX_PERCPU_DYNAMIC_SIZE (1u << 20)

#define __percpu
#define PER_CPU_ATTRIBUTES __attribute__((section(KX_PERCPU_SECTION)))

#define DECLARE_PER_CPU(type, name) extern PER_CPU_ATTRIBUTES __typeof__(type) name
#define DEFINE_PER_CPU(type, name) PER_CPU_ATTRIBUTES __typeof__(type) name
#define DECLARE_PER_CPU_ALIGNED(type, name) DECLARE_PER_CPU(type, name)
#define DEFINE_PER_CPU_ALIGNED(type, name) DEFINE_PER_CPU(type, name) __attribute__((aligned(64)))
#define DECLARE_PER_CPU_SHARED_ALIGNED(type, name) DECLARE_PER_CPU(type, name)
#define DEFINE_PER_CPU_SHARED_ALIGNED(type, name) DEFINE_PER_CPU_ALIGNED(type, name)
#define DEFINE_PER_CPU_READ_MOSTLY(type, name) DEFINE_PER_CPU(type, name)
#define DECLARE_PER_CPU_READ_MOSTLY(type, name) DECLARE_PER_CPU(type, name)
#define EXPORT_PER_CPU_SYMBOL(var) EXPORT_SYMBOL(var)
#define EXPORT_PER_CPU_SYMBOL_GPL(var) EXPORT_SYMBOL_GPL(var)

extern "C" {
extern uintptr_t __per_cpu_offset[NR_CPUS];
void *__alloc_percpu(size_t size, size_t align);
void *__alloc_percpu_gfp(size_t size, size_t align, gfp_t gfp);
void free_percpu(void *ptr);
// Makes the per-CPU areas if they do not exist yet (start-up does it before main).
void setup_per_cpu_areas(void);
}

#define per_cpu_offset(cpu) (__per_cpu_offset[(cpu)])
#define per_cpu_ptr(ptr, cpu) ((__typeof__(ptr))((uintptr_t)(ptr) + __per_cpu_offset[(cpu)]))
#define raw_cpu_ptr(ptr) per_cpu_ptr(ptr, raw_smp_processor_id())
#define this_cpu_ptr(ptr) per_cpu_ptr(ptr, smp_processor_id())
#define per_cpu(var, cpu) (*per_cpu_ptr(&(var), (cpu)))
#define get_cpu_var(var) (*({ (void)get_cpu(); this_cpu_ptr(&(var)); }))
#define put_cpu_var(var) put_cpu()
#define get_cpu_ptr(ptr) ({ (void)get_cpu(); this_cpu_ptr(ptr); })
#define put_cpu_ptr(ptr) do { (void)(ptr); put_cpu(); } while (0)

#define alloc_percpu(type) ((__typeof__(type) *)__alloc_percpu(sizeof(type), alignof(__typeof__(type))))
#define alloc_percpu_gfp(type, gfp) \
    ((__typeof__(type) *)__alloc_percpu_gfp(sizeof(type), alignof(__typeof__(type)), (gfp)))

// this_cpu operations: the board's are safe against interrupts on the same CPU; a host thread
// is its own CPU here, so plain accesses are.
#define this_cpu_read(pcp) (*this_cpu_ptr(&(pcp)))
#define this_cpu_write(pcp, val) do { *this_cpu_ptr(&(pcp)) = (val); } while (0)
#define this_cpu_add(pcp, val) do { *this_cpu_ptr(&(pcp)) += (val); } while (0)
#define this_cpu_sub(pcp, val) do { *this_cpu_ptr(&(pcp)) -= (val); } while (0)
#define this_cpu_inc(pcp) this_cpu_add(pcp, 1)
#define this_cpu_dec(pcp) this_cpu_sub(pcp, 1)
#define this_cpu_add_return(pcp, val) (*this_cpu_ptr(&(pcp)) += (val))
#define this_cpu_inc_return(pcp) this_cpu_add_return(pcp, 1)
#define this_cpu_xchg(pcp, val) __atomic_exchange_n(this_cpu_ptr(&(pcp)), (val), __ATOMIC_RELAXED)
#define __this_cpu_read(pcp) this_cpu_read(pcp)
#define __this_cpu_write(pcp, val) this_cpu_write(pcp, val)
#define __this_cpu_add(pcp, val) this_cpu_add(pcp, val)
#define __this_cpu_sub(pcp, val) this_cpu_sub(pcp, val)
#define __this_cpu_inc(pcp) this_cpu_inc(pcp)
#define __this_cpu_dec(pcp) this_cpu_dec(pcp)
#define __this_cpu_add_return(pcp, val) this_cpu_add_return(pcp, val)
#define raw_cpu_read(pcp) this_cpu_read(pcp)
#define raw_cpu_write(pcp, val) this_cpu_write(pcp, val)
#define raw_cpu_inc(pcp) this_cpu_inc(pcp)
#define raw_cpu_add(pcp, val) this_cpu_add(pcp, val)
