// Per-CPU data addressed through __per_cpu_offset, static and dynamic; CPU numbers and masks.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <thread>

#include "platform/kernel/export.h"
#include "platform/kernel/percpu.h"

namespace {
// The u32 ahead of the u64 puts b behind padding, so the alignment check on b would catch a
// per-CPU copy placed at an odd offset.
struct sample {
    u32 a;
    u64 b;
};
} // namespace

extern "C" {
// A nonzero start value, so that a copy that was merely zeroed would fail the check for 7.
DEFINE_PER_CPU(int, kx_test_counter) = 7;
DEFINE_PER_CPU(struct sample, kx_test_sample);
}
EXPORT_PER_CPU_SYMBOL(kx_test_counter);

TEST(PerCpu, StaticVariablesHaveOneCopyPerCpuAtTheSectionOffset)
{
    int cpu;
    for_each_possible_cpu(cpu) {
        SCOPED_TRACE(cpu);
        int *p = per_cpu_ptr(&kx_test_counter, cpu);
        EXPECT_EQ((uintptr_t)&kx_test_counter + __per_cpu_offset[cpu], (uintptr_t)p);
        EXPECT_NE((uintptr_t)&kx_test_counter, (uintptr_t)p); // CPU 0 has its own copy too
        EXPECT_EQ(7, *p);                                       // from the initial image
        EXPECT_EQ(0u, per_cpu(kx_test_sample, cpu).a);
        EXPECT_EQ(0u, (uintptr_t)&per_cpu(kx_test_sample, cpu).b % alignof(u64));
    }
    EXPECT_EQ(NR_CPUS, cpu);

    for (int c = 0; c < NR_CPUS; c++) {
        // The this_cpu_ operations act on the CPU number set for the calling thread, so it must be
        // switched first. CPU c gets c + 1 increments: CPU 2 ends at 7 + 3 = 10.
        kx_set_current_cpu(c);
        for (int i = 0; i <= c; i++)
            this_cpu_inc(kx_test_counter);
        // A multiple of 2^32, so an add that handled only the low 32 bits would leave 0 here.
        this_cpu_add(kx_test_sample.b, 0x100000000ull * (c + 1));
    }
    for (int c = 0; c < NR_CPUS; c++) {
        EXPECT_EQ(7 + c + 1, per_cpu(kx_test_counter, c));
        EXPECT_EQ(0x100000000ull * (c + 1), per_cpu(kx_test_sample, c).b);
    }
    EXPECT_EQ(7, kx_test_counter); // the image itself stays untouched
    kx_set_current_cpu(2);
    EXPECT_EQ(10, this_cpu_read(kx_test_counter));
    // get_cpu returns the number and also enters atomic context; put_cpu has to follow to leave
    // it.
    EXPECT_EQ(2, get_cpu());
    EXPECT_TRUE(in_atomic());
    put_cpu();

    // A module finds the variable and the offsets by name and adds them as the kernel does.
    const kernel_symbol *var = find_kernel_symbol("kx_test_counter");
    const kernel_symbol *off = find_kernel_symbol("__per_cpu_offset");
    ASSERT_NE(nullptr, var);
    ASSERT_NE(nullptr, off);
    const uintptr_t *offsets = (const uintptr_t *)off->addr;
    EXPECT_EQ(7 + 3 + 1, *(int *)((uintptr_t)var->addr + offsets[3]));
}

TEST(PerCpu, DynamicBlocksAreAddressedLikeStaticOnes)
{
    struct stats {
        u64 packets;
        u32 drops;
    };
    // The result is a base to which a CPU's offset is added, so each access goes through
    // per_cpu_ptr or a this_cpu_ form.
    stats *s = alloc_percpu(struct stats);
    ASSERT_NE(nullptr, s);
    int cpu;
    for_each_possible_cpu(cpu) {
        stats *c = per_cpu_ptr(s, cpu);
        EXPECT_EQ((uintptr_t)s + __per_cpu_offset[cpu], (uintptr_t)c);
        EXPECT_EQ(0u, c->packets);
        EXPECT_EQ(0u, c->drops);
        c->packets = 100 + cpu;
    }
    kx_set_current_cpu(1);
    this_cpu_inc(s->drops);
    EXPECT_EQ(101u, this_cpu_ptr(s)->packets);
    EXPECT_EQ(1u, per_cpu_ptr(s, 1)->drops);
    EXPECT_EQ(0u, per_cpu_ptr(s, 0)->drops);

    // Blocks never overlap; alignment is honoured; freed room is reused and comes back zeroed.
    std::set<uintptr_t> starts;
    void *blocks[16];
    for (int i = 0; i < 16; i++) {
        // Sizes run from 24 to 39 and alignments alternate between 8 and 64, so the allocator has
        // to leave gaps.
        blocks[i] = __alloc_percpu(24 + i, i % 2 ? 64 : 8);
        ASSERT_NE(nullptr, blocks[i]);
        if (i % 2) {
            EXPECT_EQ(0u, (uintptr_t)per_cpu_ptr(blocks[i], 3) % 64);
        }
        EXPECT_TRUE(starts.insert((uintptr_t)blocks[i]).second);
        // Dirties CPU 2's copy, which gives the later check for zeroed reuse something to find.
        memset(per_cpu_ptr(blocks[i], 2), 0xab, 24 + i);
    }
    EXPECT_EQ(101u, per_cpu_ptr(s, 1)->packets); // untouched by the new blocks
    uintptr_t reused = (uintptr_t)blocks[4];
    free_percpu(blocks[4]);
    // The same size and alignment as blocks[4] (24 + 4 = 28, even index so 8), so the request fits
    // the hole just freed.
    void *again = __alloc_percpu(28, 8);
    EXPECT_EQ(reused, (uintptr_t)again);
    EXPECT_EQ(0, *(u8 *)per_cpu_ptr(again, 2));
    free_percpu(again);
    for (int i = 0; i < 16; i++)
        if (i != 4)
            free_percpu(blocks[i]);
    free_percpu(s);
    free_percpu(nullptr);
    EXPECT_EQ(nullptr, __alloc_percpu(KX_PERCPU_DYNAMIC_SIZE + 1, 8));
}

TEST(Cpus, MasksAndThePerThreadCpuNumber)
{
    EXPECT_EQ(4u, nr_cpu_ids);
    EXPECT_EQ(4u, num_possible_cpus());
    EXPECT_EQ(4u, num_online_cpus());
    // With CPU 3 offline the loop sets bits 0, 1 and 2, which is 0x7. It must come back online
    // before on_each_cpu, which is expected to reach all four.
    set_cpu_online(3, false);
    int cpu, seen = 0;
    for_each_online_cpu(cpu)
        seen |= 1 << cpu;
    EXPECT_EQ(0x7, seen);
    EXPECT_FALSE(cpu_online(3));
    set_cpu_online(3, true);

    EXPECT_EQ(0, smp_processor_id());
    kx_set_current_cpu(3);
    EXPECT_EQ(3, kx_current_cpu());
    EXPECT_EQ(3, raw_smp_processor_id());
    std::thread([] { EXPECT_EQ(0, smp_processor_id()); }).join();

    // Static because a lambda passed as a plain function pointer cannot capture a local; it is
    // cleared separately so that a repeated run starts from 0.
    static int visited;
    visited = 0;
    on_each_cpu([](void *) { visited |= 1 << smp_processor_id(); }, nullptr, 1);
    EXPECT_EQ(0xf, visited);
    EXPECT_EQ(3, smp_processor_id());
}
