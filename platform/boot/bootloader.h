// The boot loader's side of the hand-off, played by the kernel program: the argument array in
// the first two firmware registers and the RAM disk placed in RAM behind the kernel image, under
// a header {0x494e5244, size} that ends at the first page boundary at least 8 bytes past the
// image's end.
#pragma once

#include "platform/kernel/types.h"

#define KX_RAMDISK_MAGIC 0x494e5244u
// The part of the reserved RAM where the image ends and the boot loader puts the RAM disk.
#define KX_BOOT_RAM_START 0x03000000u
#define KX_BOOT_RAM_END 0x04000000u

// Makes the boot RAM reachable (at its host place, addrspace.h); idempotent. false when the
// host refused the mapping.
bool kx_boot_ram_map();
// Hands over `argc` arguments: copied into writable strings, fw_arg0/fw_arg1 set.
void kx_bootloader_set_args(int argc, const char *const *argv);
// Places a RAM disk behind the image with the header; `magic` is the header's word (tests pass
// another). -E2BIG when it does not fit into the boot RAM.
int kx_bootloader_place_initrd(const void *data, u32 size, u32 magic = KX_RAMDISK_MAGIC);
// The physical address where the RAM disk starts (the header is the 8 bytes before it).
phys_addr_t kx_bootloader_initrd_phys();

// The default board's arguments (when the kernel program gets none).
extern const char *const kx_default_boot_args[];
extern const int kx_default_boot_argc;
