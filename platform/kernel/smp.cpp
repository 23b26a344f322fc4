// CPU masks and the current CPU of each host thread.
#include "platform/kernel/smp.h"

#include "platform/kernel/types.h" // before errno.h, which uses its integer types
#include "platform/kernel/errno.h"
#include "platform/kernel/export.h"

namespace {
// Keeps the CPU masks and imitates cross-CPU calls by changing the current task's cpu field around
// a callback on the calling thread. With NR_CPUS 4 both masks start as (1 << 4) - 1 = 0xf;
// set_cpu_online changes just the online one, which also serves as the active mask.
struct cpumask all_cpus = {{(1u << NR_CPUS) - 1}};
struct cpumask online_cpus = {{(1u << NR_CPUS) - 1}};
} // namespace

extern "C" {

unsigned int nr_cpu_ids = NR_CPUS;
const struct cpumask *const cpu_possible_mask = &all_cpus;
const struct cpumask *const cpu_present_mask = &all_cpus;
const struct cpumask *const cpu_online_mask = &online_cpus;
const struct cpumask *const cpu_active_mask = &online_cpus;

int kx_current_cpu(void) { return get_current()->cpu; }

void kx_set_current_cpu(int cpu)
{
    if (cpu >= 0 && cpu < NR_CPUS)
        get_current()->cpu = cpu;
}

void set_cpu_online(unsigned int cpu, bool online)
{
    if (cpu >= NR_CPUS)
        return;
    // Taking CPU 2 offline turns 0xf into 0xb.
    if (online)
        __atomic_fetch_or(&online_cpus.bits[0], 1u << cpu, __ATOMIC_SEQ_CST);
    else
        __atomic_fetch_and(&online_cpus.bits[0], ~(1u << cpu), __ATOMIC_SEQ_CST);
}

void on_each_cpu(void (*func)(void *info), void *info, int wait)
{
    (void)wait;
    int cpu;
    // The mask is read again at each step, so a CPU that func takes offline before its turn is
    // skipped.
    for_each_online_cpu(cpu)
        smp_call_function_single(cpu, func, info, 1);
}

int smp_call_function_single(int cpu, void (*func)(void *info), void *info, int wait)
{
    (void)wait;
    // The range test comes first because cpu_online shifts by cpu.
    if (cpu < 0 || cpu >= NR_CPUS || !cpu_online(cpu))
        return -ENXIO;
    task_struct *t = get_current();
    int saved = t->cpu;
    t->cpu = cpu;
    func(info);
    // Putting back the saved number lets func make such calls itself.
    t->cpu = saved;
    return 0;
}

} // extern "C"

EXPORT_SYMBOL(nr_cpu_ids);
EXPORT_SYMBOL(cpu_possible_mask);
EXPORT_SYMBOL(cpu_online_mask);
EXPORT_SYMBOL(kx_current_cpu);
EXPORT_SYMBOL(on_each_cpu);
EXPORT_SYMBOL(smp_call_function_single);
