// A module whose per-CPU data holds an address: every CPU's copy would need the relocation.
#include "platform/kernel/module.h"
#include "platform/kernel/percpu.h"

MODULE_INFO(vermagic, "5.6.3 SMP mod_unload MIPS32_R2 32BIT ");
MODULE_LICENSE("GPL");

extern "C" {
int kxpcpuref_target;
DEFINE_PER_CPU(int *, kxpcpuref_ptr) = &kxpcpuref_target;

int init_module(void) { return 0; }
void cleanup_module(void) {}
}
