// The outside flash driver's stand-in: the board's NAND as MTD partitions "kernel" and "data".
#include "platform/modules/flash_stub.h"

#include <cstring>
#include <unistd.h>

#include "platform/kernel/fs/proc_fs.h"
#include "platform/kernel/fs/seq_file.h"
#include "platform/kernel/init.h"
#include "platform/kernel/mtd/flash_mtd.h"
#include "platform/kernel/mtd/mtd.h"
#include "platform/kernel/printk.h"

namespace {

// Brings up a simulated NAND at boot and publishes it as two MTD partitions and a /proc/mtd
// listing. The image path has to be set before flash_stub_init runs as a device initcall, since
// that call reads it to choose between a memory chip and a file. Once a chip exists, later init
// calls return 0 without doing anything.
char image_path[512];
struct flash_chip *nand_chip;
struct mtd_info *nand_mtd;
bool image_failed;
bool path_too_long;

// The first partition takes 8 MiB from offset 0 and the second takes the rest, 120 MiB of a 128
// MiB chip.
const struct mtd_partition board_parts[] = {
    {"kernel", FLASH_STUB_KERNEL_PART_SIZE, 0, 0},
    {"data", MTDPART_SIZ_FULL, MTDPART_OFS_APPEND, 0},
};

int proc_mtd_show(struct seq_file *m, void *)
{
    seq_printf(m, "dev:    size   erasesize  name\n");
    for (int i = 0; i < MAX_MTD_DEVICES; i++) {
        struct mtd_info *mtd = mtd_by_index(i);
        if (mtd)
            seq_printf(m, "mtd%d: %8.8llx %8.8x \"%s\"\n", i, (unsigned long long)mtd->size,
                       mtd->erasesize, mtd->name);
    }
    return 0;
}

} // namespace

extern "C" {

void flash_stub_set_image(const char *path)
{
    // A path cut to fit would name some other file: the driver refuses it instead.
    path_too_long = path && strlen(path) >= sizeof(image_path);
    // At most 511 bytes are written, so the last byte keeps its static zero and the string stays
    // terminated.
    strncpy(image_path, path && !path_too_long ? path : "", sizeof(image_path) - 1);
    image_failed = false;
}

bool flash_stub_image_failed(void) { return image_failed; }

struct flash_chip *flash_stub_chip(void) { return nand_chip; }

int flash_stub_init(void)
{
    if (nand_chip)
        return 0;
    struct flash_geometry geo = flash_geo_nand_2k(FLASH_STUB_SIZE_MIB);
    if (path_too_long) {
        printk(KERN_ERR "kx-nand: the flash image's path is too long\n");
        image_failed = true;
        return -ENAMETOOLONG;
    }
    // F_OK tests existence only: a file that exists but cannot be opened fails here and is not
    // replaced by a blank one.
    if (!image_path[0])
        nand_chip = flash_chip_create(&geo);
    else if (access(image_path, F_OK) == 0)
        nand_chip = flash_chip_open_file(image_path);
    else
        nand_chip = flash_chip_create_file(image_path, &geo);
    if (!nand_chip) {
        printk(KERN_ERR "kx-nand: cannot open the flash image %s\n", image_path);
        image_failed = true;
        return -EIO;
    }
    nand_mtd = flash_mtd_create(nand_chip, "kx-nand");
    if (!nand_mtd)
        return -ENOMEM;
    int err = mtd_device_register(nand_mtd, board_parts, 2);
    if (err)
        return err;
    proc_create_single_data("mtd", 0444, nullptr, proc_mtd_show, nullptr);
    return 0;
}

} // extern "C"

device_initcall(flash_stub_init);
