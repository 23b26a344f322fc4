// CPUs: NR_CPUS 4 (two cores of two threads), all possible, present and online unless a test says
// otherwise. The current CPU is per host thread (the task's `cpu`), settable for tests.
#pragma once

#include "platform/kernel/bottom_half.h"
#include "platform/kernel/sched.h"
#include "platform/kernel/types.h"

#define NR_CPUS 4

struct cpumask {
    u32 bits[1];
};
typedef struct cpumask cpumask_t;

extern "C" {
extern unsigned int nr_cpu_ids;
extern const struct cpumask *const cpu_possible_mask;
extern const struct cpumask *const cpu_present_mask;
extern const struct cpumask *const cpu_online_mask;
extern const struct cpumask *const cpu_active_mask;

int kx_current_cpu(void);
void kx_set_current_cpu(int cpu);
void set_cpu_online(unsigned int cpu, bool online);
// Runs func(info) once for each online CPU, on this thread with the CPU number switched to it.
void on_each_cpu(void (*func)(void *info), void *info, int wait);
int smp_call_function_single(int cpu, void (*func)(void *info), void *info, int wait);
}

static inline int smp_processor_id(void) { return get_current()->cpu; }
static inline int raw_smp_processor_id(void) { return get_current()->cpu; }

static inline bool cpumask_test_cpu(int cpu, const struct cpumask *m) { return (m->bits[0] >> cpu) & 1; }
static inline void cpumask_set_cpu(unsigned int cpu, struct cpumask *m) { m->bits[0] |= 1u << cpu; }
static inline void cpumask_clear_cpu(int cpu, struct cpumask *m) { m->bits[0] &= ~(1u << cpu); }
static inline void cpumask_clear(struct cpumask *m) { m->bits[0] = 0; }
static inline void cpumask_setall(struct cpumask *m) { m->bits[0] = (1u << NR_CPUS) - 1; }
static inline void cpumask_copy(struct cpumask *d, const struct cpumask *s) { *d = *s; }
static inline unsigned int cpumask_weight(const struct cpumask *m) { return (unsigned int)__builtin_popcount(m->bits[0]); }
static inline bool cpumask_empty(const struct cpumask *m) { return m->bits[0] == 0; }
// The next CPU after `n` in the mask, nr_cpu_ids when none.
static inline unsigned int cpumask_next(int n, const struct cpumask *m)
{
    for (int c = n + 1; c < NR_CPUS; c++)
        if (cpumask_test_cpu(c, m))
            return (unsigned int)c;
    return NR_CPUS;
}
static inline unsigned int cpumask_first(const struct cpumask *m) { return cpumask_next(-1, m); }

#define for_each_cpu(cpu, mask) \
    for ((cpu) = -1; (cpu) = (int)cpumask_next((cpu), (mask)), (cpu) < NR_CPUS;)
#define for_each_possible_cpu(cpu) for_each_cpu((cpu), cpu_possible_mask)
#define for_each_online_cpu(cpu) for_each_cpu((cpu), cpu_online_mask)
#define for_each_present_cpu(cpu) for_each_cpu((cpu), cpu_present_mask)

static inline unsigned int num_online_cpus(void) { return cpumask_weight(cpu_online_mask); }
static inline unsigned int num_possible_cpus(void) { return cpumask_weight(cpu_possible_mask); }
static inline unsigned int num_present_cpus(void) { return cpumask_weight(cpu_present_mask); }
static inline bool cpu_online(int cpu) { return cpumask_test_cpu(cpu, cpu_online_mask); }
static inline bool cpu_possible(int cpu) { return cpumask_test_cpu(cpu, cpu_possible_mask); }

// get_cpu disables preemption so that the CPU cannot change under the caller.
static inline int get_cpu(void)
{
    preempt_disable();
    return smp_processor_id();
}
static inline void put_cpu(void) { preempt_enable(); }
