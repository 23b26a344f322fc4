// The platform's start code: the start-up order of the kernel, step by step. Steps whose code is
// not part of this kernel yet say so on the console.
#include "platform/boot/start.h"

#include <cstdio>
#include <cstring>

#include "platform/kernel/cmdline.h"
#include "platform/kernel/fs/vfs_api.h"
#include "platform/kernel/init.h"
#include "platform/kernel/printk.h"
#include "platform/kernel/setup.h"
#include "platform/kernel/string.h"

extern "C" {
u32 fw_arg0, fw_arg1, fw_arg2, fw_arg3;
char **kx_fw_argv;
char arcs_cmdline[ARCS_CMDLINE_SIZE];
}

namespace {

constexpr int kMaxSteps = 32;
const char *steps[kMaxSteps];
int nsteps;

void step(const char *name, void (*hook)(void))
{
    if (nsteps < kMaxSteps)
        steps[nsteps++] = name;
    if (hook)
        hook();
    else
        printk(KERN_INFO "start: %s is not built yet\n", name);
}

void console_write(const printk_record *rec)
{
    fwrite(rec->text, 1, rec->len, stdout);
    if (!rec->len || rec->text[rec->len - 1] != '\n')
        fputc('\n', stdout);
    fflush(stdout);
}

void setup_arch(void)
{
    step("prom_init", prom_init);
    step("plat_mem_setup", plat_mem_setup);
    strlcpy(boot_command_line, arcs_cmdline, COMMAND_LINE_SIZE);
    parse_early_param();
    step("device_tree_init", device_tree_init);
    step("paging_init", paging_init);
}

} // namespace

int kx_boot_steps(const char **names, int max)
{
    int n = nsteps < max ? nsteps : max;
    for (int i = 0; i < n; i++)
        names[i] = steps[i];
    return n;
}

void start_kernel(void)
{
    step("kernel_entry_setup", kernel_entry_setup);
    printk(KERN_NOTICE "Linux version 5.6.3 (kelvara) #1 SMP\n");
    setup_arch();
    setup_command_line(boot_command_line);
    printk(KERN_NOTICE "Kernel command line: %s\n", saved_command_line ? saved_command_line : "");
    parse_boot_params();
    step("arch_init_irq", arch_init_irq);
    step("plat_time_init", plat_time_init);
    // The root file system, /proc and /sys exist before the first initcall.
    kx_vfs_init();
    if (nsteps < kMaxSteps)
        steps[nsteps++] = "initcalls";
    do_initcalls();
}

int kx_boot_main(int argc, char **argv)
{
    register_console_writer(console_write);
    // The boot loader's hand-off: the argument count and the argument array.
    fw_arg0 = (u32)argc;
    kx_fw_argv = argv;
    start_kernel();
    printk(KERN_INFO "start: no first program to run yet\n");
    return 0;
}
