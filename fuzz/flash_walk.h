// What the flash targets do with a mounted image: walk it, read it, write to it, unmount.
#pragma once

#include "platform/hw/flash/flash_chip.h"

// Registers the flash file system types and the mount point once.
void kx_fuzz_flash_setup(const char *mount_point);
// Mounts the chip's MTD device with `type` and `opts`; when that works, walks and reads every
// object, writes a file, syncs and unmounts. The chip stays the caller's.
void kx_fuzz_flash_exercise(struct flash_chip *chip, const char *type, const char *opts,
                            const char *mount_point);
