// The platform's MIPS set-up variables, the restart path, the zone set-up and the identity files
// of /proc (cpuinfo, cmdline).
#include "platform/kernel/setup.h"

#include <cstring>

#include "platform/kernel/cmdline.h"
#include "platform/kernel/export.h"
#include "platform/kernel/fs/proc_fs.h"
#include "platform/kernel/fs/seq_file.h"
#include "platform/kernel/init.h"
#include "platform/kernel/printk.h"

extern "C" {
// Holds the machine variables that boot and platform code share, and gives restart, halt and the
// machine name a common entry point. Board code fills in the hooks and values; machine_restart and
// machine_halt call through them, and the two /proc files print them when read. kx_setup_reset
// puts the state back to its start values for another boot in the same process.
u32 fw_arg0, fw_arg1, fw_arg2, fw_arg3;
char **kx_fw_argv;
char arcs_cmdline[ARCS_CMDLINE_SIZE];

ulong32 mips_io_port_base = 0xffffffffu;
void (*_machine_restart)(char *command);
void (*_machine_halt)(void);
int (*board_be_handler)(struct pt_regs *regs, int is_fixup);
unsigned int mips_hpt_frequency;
ulong32 initrd_start, initrd_end;
// A fixed place in the reserved first 64 MiB, below the page allocator's zone.
phys_addr_t kx_kernel_end = 0x03004a2cu;
ulong32 max_low_pfn = 0x10000; // 256 MiB of RAM
// 0x80000000, where the MIPS KSEG0 segment starts, plus 256 MiB (0x10000000); it has to agree with
// max_low_pfn.
ulong32 high_memory = 0x90000000u;
unsigned int zone_dma_bits = 24;
ulong32 kx_zone_limits[MAX_NR_ZONES];
bool kx_pagetable_ready;
int cp0_compare_irq = 7;
int cp0_perfcount_irq = -1;
}

EXPORT_SYMBOL(mips_io_port_base);
EXPORT_SYMBOL_GPL(mips_hpt_frequency);
EXPORT_SYMBOL(_machine_restart);
EXPORT_SYMBOL(_machine_halt);

namespace {
const char *machine_name = "Unknown";
}

extern "C" void mips_set_machine_name(const char *name)
{
    // A null name keeps the current one. The pointer is stored, not copied, so the string must
    // outlive its use in cpuinfo_show.
    if (name)
        machine_name = name;
}

extern "C" const char *mips_get_machine_name(void) { return machine_name; }

extern "C" void machine_restart(char *command)
{
    // Without a hook the call simply returns.
    if (_machine_restart)
        _machine_restart(command);
}

extern "C" void machine_halt(void)
{
    if (_machine_halt)
        _machine_halt();
}

extern "C" void pagetable_init(void) { kx_pagetable_ready = true; }

// Only records the limits; the array must hold MAX_NR_ZONES entries.
extern "C" void free_area_init(ulong32 *max_zone_pfns)
{
    for (int i = 0; i < MAX_NR_ZONES; i++)
        kx_zone_limits[i] = max_zone_pfns[i];
}

// Repeats the initial values by hand, so a default changed above has to be changed here too.
extern "C" void kx_setup_reset(void)
{
    fw_arg0 = fw_arg1 = fw_arg2 = fw_arg3 = 0;
    kx_fw_argv = nullptr;
    memset(arcs_cmdline, 0, sizeof(arcs_cmdline));
    mips_io_port_base = 0xffffffffu;
    _machine_restart = nullptr;
    _machine_halt = nullptr;
    board_be_handler = nullptr;
    mips_hpt_frequency = 0;
    initrd_start = initrd_end = 0;
    kx_kernel_end = 0x03004a2cu;
    max_low_pfn = 0x10000;
    high_memory = 0x90000000u;
    zone_dma_bits = 24;
    memset(kx_zone_limits, 0, sizeof(kx_zone_limits));
    kx_pagetable_ready = false;
    machine_name = "Unknown";
}

namespace {

int cpuinfo_show(struct seq_file *m, void *)
{
    seq_printf(m, "system type\t\t: %s\n", get_system_type ? get_system_type() : "Unknown");
    seq_printf(m, "machine\t\t\t: %s\n", machine_name);
    for (int cpu = 0; cpu < 4; cpu++) {
        seq_printf(m, "processor\t\t: %d\n", cpu);
        seq_printf(m, "cpu model\t\t: MIPS 1004Kc V2.15\n");
        // Integer arithmetic with two decimals: 442368000 Hz gives 884 and 88473 % 100 = 73,
        // printed as 884.73.
        seq_printf(m, "BogoMIPS\t\t: %u.%02u\n", mips_hpt_frequency / 500000,
                   (mips_hpt_frequency / 5000) % 100);
        // Two VPEs to a core: processors 0 to 3 show cores 0, 0, 1, 1 and VPEs 0, 1, 0, 1.
        seq_printf(m, "core\t\t\t: %d\n", cpu / 2);
        seq_printf(m, "VPE\t\t\t: %d\n\n", cpu % 2);
    }
    return 0;
}

int cmdline_show(struct seq_file *m, void *)
{
    // Before a command line is saved, the file holds just a newline.
    seq_printf(m, "%s\n", saved_command_line ? saved_command_line : "");
    return 0;
}

int proc_setup_files_init(void)
{
    proc_create_single("cpuinfo", 0444, nullptr, cpuinfo_show);
    proc_create_single("cmdline", 0444, nullptr, cmdline_show);
    return 0;
}
fs_initcall(proc_setup_files_init);

} // namespace
