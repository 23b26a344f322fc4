// The platform's start code: the start-up order of the kernel, step by step, and the kernel
// program's main job. Steps whose code is not part of this kernel yet say so on the console.
#include "platform/boot/start.h"
#include "platform/modules/flash_stub.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "platform/boot/bootloader.h"
#include "platform/boot/image_check.h"
#include "platform/boot/init_program.h"
#include "platform/boot/initramfs.h"
#include "platform/hw/mt7621_soc.h"
#include "platform/hw/spi/mt7621_spi.h"
#include "platform/kernel/addrspace.h"
#include "platform/kernel/cmdline.h"
#include "platform/kernel/fs/fs.h"
#include "platform/kernel/fs/vfs_api.h"
#include "platform/kernel/init.h"
#include "platform/kernel/mips_time.h"
#include "platform/kernel/mips_traps.h"
#include "platform/kernel/printk.h"
#include "platform/kernel/sched.h"
#include "platform/kernel/setup.h"
#include "platform/kernel/string.h"

namespace {

// The array is fixed: step() past the 32nd name still runs its hook but no longer records it, so
// kx_boot_steps() would leave that name out. Entries are borrowed pointers to string literals, and
// nothing frees them.
constexpr int kMaxSteps = 32;
const char *steps[kMaxSteps];
int nsteps;

// The name is recorded before the hook runs, so a step that does not come back is still the last
// one in the list.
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
    // A newline is added only where the text lacks one: "abc" and "abc\n" both print one line, and
    // an empty record prints an empty line.
    if (!rec->len || rec->text[rec->len - 1] != '\n')
        fputc('\n', stdout);
    fflush(stdout);
}

// The platform's checks of the RAM disk that the board found.
void init_initrd(void)
{
    if (!initrd_start)
        return;
    const char *why = nullptr;
    // The first test that fails gives the reason. Start and end are virtual addresses, and only
    // the end is turned into a physical one for the memory limit. The end is exclusive: with
    // memory up to physical 0x10000000, an end of 0x90000000 maps to exactly that limit and still
    // passes.
    if (initrd_end <= initrd_start)
        why = "Initrd not found or empty";
    else if (initrd_start & ~PAGE_MASK)
        why = "initrd start must be page aligned";
    else if (initrd_start < PAGE_OFFSET || KSEGX(initrd_start) != KSEG0)
        why = "initrd start < PAGE_OFFSET";
    else if (CPHYSADDR(initrd_end) > (max_low_pfn << PAGE_SHIFT))
        why = "initrd extends beyond end of memory";
    if (why) {
        printk(KERN_ERR "%s - disabling initrd\n", why);
        // With both bounds at 0, a later test of initrd_start sees the same state as on a board
        // that found no RAM disk.
        initrd_start = initrd_end = 0;
        return;
    }
    printk(KERN_INFO "Initial ramdisk at: 0x%08x (%u bytes)\n", initrd_start,
           initrd_end - initrd_start);
}

// The order matters: prom_init runs before arcs_cmdline is copied, the early parameters are parsed
// only once boot_command_line holds that copy, and the RAM disk is checked before paging_init
// runs.
void setup_arch(void)
{
    step("prom_init", prom_init);
    if (kx_boot_identity_hook)
        kx_boot_identity_hook();
    step("plat_mem_setup", plat_mem_setup);
    strlcpy(boot_command_line, arcs_cmdline, COMMAND_LINE_SIZE);
    parse_early_param();
    init_initrd();
    step("device_tree_init", device_tree_init);
    step("paging_init", paging_init);
}

// Gives false for a null path, a failing stat or anything but a regular file, and the caller then
// tries its next candidate. A file that exists but whose run fails also gives false, after it was
// announced and the task renamed.
bool try_init(const char *path)
{
    struct kstat st;
    if (!path || kx_vfs_stat(path, &st) || !S_ISREG(st.mode))
        return false;
    printk(KERN_INFO "Run %s as init process\n", path);
    // The first program runs in this task from here on, under its own name, as after an exec.
    const char *base = strrchr(path, '/');
    set_task_comm(current, base ? base + 1 : path);
    return kx_run_init_script(path) == 0;
}

// On true the caller owns *data and frees it; on false neither output was set. An empty file is no
// error: it gives a size of 0 and a one-byte buffer.
bool read_host_file(const char *path, u8 **data, u32 *size)
{
    FILE *f = fopen(path, "rb");
    if (!f)
        return false;
    fseek(f, 0, SEEK_END);
    long n = ftell(f);
    fseek(f, 0, SEEK_SET);
    // A negative n is a failed ftell(). A file larger than the whole boot RAM window could never
    // be placed, so it is refused before a buffer is allocated for it.
    if (n < 0 || n > (long)(KX_BOOT_RAM_END - KX_BOOT_RAM_START)) {
        fclose(f);
        return false;
    }
    *data = (u8 *)malloc(n ? (size_t)n : 1);
    *size = (u32)fread(*data, 1, (size_t)n, f);
    fclose(f);
    return true;
}

} // namespace

void (*kx_boot_identity_hook)(void);

// Returns the number of names copied, not the number recorded: with 12 steps recorded and a max of
// 5, it copies the first 5 and returns 5.
int kx_boot_steps(const char **names, int max)
{
    int n = nsteps < max ? nsteps : max;
    for (int i = 0; i < n; i++)
        names[i] = steps[i];
    return n;
}

void start_kernel(void)
{
    kx_mt7621_hw_init();
    kx_boot_ram_map();
    step("kernel_entry_setup", kernel_entry_setup);
    printk(KERN_NOTICE "Linux version 5.6.3 (kelvara) #1 SMP\n");
    setup_arch();
    // Needs setup_arch() to have run, since that is where boot_command_line is filled.
    setup_command_line(boot_command_line);
    printk(KERN_NOTICE "Kernel command line: %s\n", saved_command_line ? saved_command_line : "");
    parse_boot_params();
    trap_init();
    step("arch_init_irq", arch_init_irq);
    step("plat_time_init", plat_time_init);
    r4k_clockevent_init(); // the rest of the platform's time_init
    // The root file system, /proc and /sys exist before the first initcall.
    kx_vfs_init();
    // The initcalls are two calls rather than one hook, so their entry is made by hand under the
    // same bound as in step().
    if (nsteps < kMaxSteps)
        steps[nsteps++] = "initcalls";
    do_pre_smp_initcalls();
    do_initcalls();
}

int kx_run_first_program(void)
{
    const char *rd = ramdisk_execute_command ? ramdisk_execute_command : "/init";
    if (try_init(rd))
        return 0;
    // A program named by init= that does not run is no dead end: the search goes on with the
    // fallbacks, in their listed order.
    if (execute_command && try_init(execute_command))
        return 0;
    static const char *const fallbacks[] = {"/sbin/init", "/etc/init", "/bin/init", "/bin/sh"};
    for (const char *p : fallbacks)
        if (try_init(p))
            return 0;
    printk(KERN_EMERG "Kernel panic - not syncing: No working init found.  Try passing init= "
                      "option to kernel.\n");
    return -1;
}

namespace {

// An existing NAND image is checked whole before the boot: a bad header stops the program here,
// with nothing allocated for it. A missing one is created blank by the flash driver.
bool nand_image_usable(int argc, char **argv)
{
    for (int i = 1; i < argc; i++) {
        const char *path = nullptr;
        // The value of an option is consumed together with it, so in "--initrd --nand" the second
        // word is a file name and not the start of a NAND option.
        if (!strcmp(argv[i], "--nand") && i + 1 < argc)
            path = argv[++i];
        else if (!strncmp(argv[i], "--nand=", 7))
            path = argv[i] + 7;
        else if (!strcmp(argv[i], "--initrd"))
            i++;
        if (!path || access(path, F_OK))
            continue;
        if (const char *why = flash_image_check(path)) {
            fprintf(stderr, "kernel: refusing the NAND image %s: %s\n", path, why);
            return false;
        }
    }
    return true;
}

} // namespace

int kx_boot_main(int argc, char **argv)
{
    if (!nand_image_usable(argc, argv) || !kx_boot_nor_image_usable(argc, argv))
        return 1;
    const char *initrd_file = nullptr;
    // At most argc - 1 pointers are stored, so the zeroed last entry stays a null terminator. The
    // strings still belong to argv.
    const char **args = (const char **)calloc((size_t)argc + 1, sizeof(char *));
    int nargs = 0;
    for (int i = 1; i < argc; i++) {
        // An option that comes last without its value matches none of the branches and is passed
        // on as a boot-loader argument.
        if (!strcmp(argv[i], "--initrd") && i + 1 < argc)
            initrd_file = argv[++i];
        else if (!strncmp(argv[i], "--initrd=", 9))
            initrd_file = argv[i] + 9;
        else if (!strcmp(argv[i], "--nand") && i + 1 < argc)
            flash_stub_set_image(argv[++i]); // the board's NAND image
        else if (!strncmp(argv[i], "--nand=", 7))
            flash_stub_set_image(argv[i] + 7);
        else if (!strcmp(argv[i], "--nor") && i + 1 < argc)
            kx_mt7621_spi_set_nor_image(argv[++i]); // the board's SPI-NOR image
        else if (!strncmp(argv[i], "--nor=", 6))
            kx_mt7621_spi_set_nor_image(argv[i] + 6);
        else
            args[nargs++] = argv[i];
    }

    register_console_writer(console_write);
    if (!kx_boot_ram_map()) {
        fprintf(stderr, "kernel: cannot map the boot RAM\n");
        free(args);
        return 1;
    }
    // The boot loader's part: the argument array and the RAM disk behind the image.
    if (nargs)
        kx_bootloader_set_args(nargs, args);
    else
        kx_bootloader_set_args(kx_default_boot_argc, kx_default_boot_args);
    // Only the array goes away here; kx_bootloader_set_args() has to be finished with it by now,
    // while the strings live on in argv.
    free(args);
    int rc;
    if (initrd_file) {
        u8 *data;
        u32 size;
        if (!read_host_file(initrd_file, &data, &size)) {
            fprintf(stderr, "kernel: cannot read the RAM disk %s\n", initrd_file);
            return 1;
        }
        rc = kx_bootloader_place_initrd(data, size);
        free(data);
    } else {
        rc = kx_bootloader_place_initrd(kx_initramfs_xz, kx_initramfs_xz_size);
    }
    if (rc) {
        fprintf(stderr, "kernel: the RAM disk does not fit behind the image\n");
        return 1;
    }

    start_kernel();
    if (!kx_boot_images_opened())
        return 1;
    return kx_run_first_program() ? 1 : 0;
}
