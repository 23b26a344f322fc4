// The boot loader's hand-off: arguments and the RAM disk behind the kernel image.
#include "platform/boot/bootloader.h"

#include <cstring>
#include <sys/mman.h>

#include "platform/kernel/addrspace.h"
#include "platform/kernel/errno.h"
#include "platform/kernel/setup.h"
#include "platform/kernel/slab.h"

// Maps the boot RAM once, lays a RAM disk and its 8-byte header into it behind the kernel image,
// and hands the boot arguments over. Placing the RAM disk maps the RAM by itself. Setting
// arguments needs no mapping and can be repeated, but each call frees the strings handed over by
// the one before.
const char *const kx_default_boot_args[] = {
    "board=kxb-t", "HZ=440000000", "hw_opt=120004", "kmac=00:11:22:aa:bb:cc",
    "console=ttyS0,115200",
};
const int kx_default_boot_argc = (int)ARRAY_SIZE(kx_default_boot_args);

namespace {
bool ram_mapped;
char **args;
int nargs;
}

bool kx_boot_ram_map()
{
    if (ram_mapped)
        return true;
    void *want = phys_to_virt(KX_BOOT_RAM_START);
    void *m = mmap(want, KX_BOOT_RAM_END - KX_BOOT_RAM_START, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE | MAP_NORESERVE, -1, 0);
    // A host kernel that does not know MAP_FIXED_NOREPLACE takes the address as a hint and may map
    // elsewhere; such a mapping is given back.
    if (m != want) {
        if (m != MAP_FAILED)
            munmap(m, KX_BOOT_RAM_END - KX_BOOT_RAM_START);
        return false;
    }
    ram_mapped = true;
    return true;
}

void kx_bootloader_set_args(int argc, const char *const *argv)
{
    for (int i = 0; i < nargs; i++)
        kfree(args[i]);
    kfree(args);
    // The extra zeroed slot ends the array with NULL.
    args = (char **)kzalloc(sizeof(char *) * (argc + 1), GFP_KERNEL);
    for (int i = 0; i < argc; i++)
        args[i] = kstrdup(argv[i], GFP_KERNEL);
    nargs = argc;
    fw_arg0 = (u32)argc;
    kx_fw_argv = args;
}

// With 4 KiB pages, an end of 0x03400ffc gives 0x03402000, the header at 0x03401ff8.
phys_addr_t kx_bootloader_initrd_phys() { return PAGE_ALIGN(kx_kernel_end + 8); }

int kx_bootloader_place_initrd(const void *data, u32 size, u32 magic)
{
    phys_addr_t b = kx_bootloader_initrd_phys();
    if (!kx_boot_ram_map())
        return -ENOMEM;
    // b is bounded first, so the unsigned KX_BOOT_RAM_END - b cannot wrap.
    if (b < KX_BOOT_RAM_START + 8 || b > KX_BOOT_RAM_END || size > KX_BOOT_RAM_END - b)
        return -E2BIG;
    u32 hdr[2] = {magic, size};
    memcpy(phys_to_virt(b - 8), hdr, 8);
    if (size)
        memcpy(phys_to_virt(b), data, size);
    return 0;
}
