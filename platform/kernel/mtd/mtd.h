// The platform's MTD layer: flash devices with their geometry and operation slots, the checked
// entry points mtd_read/mtd_write/mtd_read_oob/mtd_write_oob/mtd_erase, bad blocks, the device
// table with get/put, partitions, and the MTD block devices under major 31.
#pragma once

#include "platform/kernel/mutex.h"
#include "platform/kernel/types.h"

struct module;
struct device_node;

// Device types.
#define MTD_ABSENT 0
#define MTD_RAM 1
#define MTD_ROM 2
#define MTD_NORFLASH 3
#define MTD_NANDFLASH 4
#define MTD_DATAFLASH 6
#define MTD_UBIVOLUME 7
#define MTD_MLCNANDFLASH 8

// Device flags.
#define MTD_WRITEABLE 0x400
#define MTD_BIT_WRITEABLE 0x800
#define MTD_NO_ERASE 0x1000
#define MTD_POWERUP_LOCK 0x2000

#define MTD_CAP_ROM 0
#define MTD_CAP_RAM (MTD_WRITEABLE | MTD_BIT_WRITEABLE | MTD_NO_ERASE)
#define MTD_CAP_NORFLASH (MTD_WRITEABLE | MTD_BIT_WRITEABLE)
#define MTD_CAP_NANDFLASH (MTD_WRITEABLE)

#define MTD_BLOCK_MAJOR 31
#define MAX_MTD_DEVICES 32
#define MTD_FAIL_ADDR_UNKNOWN -1LL

// OOB transfer modes.
enum {
    MTD_OPS_PLACE_OOB = 0, // OOB bytes at ooboffs of the spare area, as given
    MTD_OPS_AUTO_OOB = 1,  // OOB bytes packed into the free bytes of the layout
    MTD_OPS_RAW = 2,       // data and spare bytes without ECC
};

struct mtd_oob_ops {
    unsigned int mode;
    size_t len;       // data bytes asked
    size_t retlen;    // data bytes moved
    size_t ooblen;    // OOB bytes asked
    size_t oobretlen; // OOB bytes moved
    u32 ooboffs;
    u8 *datbuf;
    u8 *oobbuf;
};

struct erase_info {
    u64 addr;
    u64 len;
    u64 fail_addr;
};

struct mtd_oob_region {
    u32 offset;
    u32 length;
};

struct mtd_info;

// Regions of the spare area by section; -ERANGE past the last section.
struct mtd_ooblayout_ops {
    int (*ecc)(struct mtd_info *mtd, int section, struct mtd_oob_region *oobecc);
    int (*free)(struct mtd_info *mtd, int section, struct mtd_oob_region *oobfree);
};

struct mtd_ecc_stats {
    u32 corrected;
    u32 failed;
    u32 badblocks;
    u32 bbtblocks;
};

struct mtd_info {
    u8 type;
    u32 flags;
    u64 size;
    u32 erasesize;
    u32 writesize;
    u32 writebufsize;
    u32 oobsize;
    u32 oobavail;
    unsigned int bitflip_threshold;
    const char *name;
    int index;
    const struct mtd_ooblayout_ops *ooblayout;
    unsigned int ecc_step_size;
    unsigned int ecc_strength;

    // Driver slots: offsets are the device's own. Reads return the most bit flips corrected in
    // one ECC step (>= 0) or a negative errno; the others 0 or a negative errno.
    int (*_erase)(struct mtd_info *mtd, struct erase_info *instr);
    int (*_read)(struct mtd_info *mtd, loff_t from, size_t len, size_t *retlen, u8 *buf);
    int (*_write)(struct mtd_info *mtd, loff_t to, size_t len, size_t *retlen, const u8 *buf);
    int (*_read_oob)(struct mtd_info *mtd, loff_t from, struct mtd_oob_ops *ops);
    int (*_write_oob)(struct mtd_info *mtd, loff_t to, struct mtd_oob_ops *ops);
    int (*_block_isbad)(struct mtd_info *mtd, loff_t ofs);
    int (*_block_markbad)(struct mtd_info *mtd, loff_t ofs);
    // Factory protection registers (a partition reaches its whole device's).
    int (*_read_fact_prot_reg)(struct mtd_info *mtd, loff_t from, size_t len, size_t *retlen,
                               u8 *buf);
    int (*_get_device)(struct mtd_info *mtd);
    void (*_put_device)(struct mtd_info *mtd);

    struct mtd_ecc_stats ecc_stats;
    void *priv;
    struct module *owner;
    int usecount;

    // A partition: its parent and where it starts there; NULL for a whole device.
    struct mtd_info *parent;
    u64 part_offset;
    bool registered;
    // The device's tree node: mtd_device_register takes its fixed partitions when given none.
    struct device_node *of_node;
};

// One partition of a table given to mtd_device_register / add_mtd_partitions.
#define MTDPART_OFS_RETAIN (-3)
#define MTDPART_OFS_NXTBLK (-2)
#define MTDPART_OFS_APPEND (-1)
#define MTDPART_SIZ_FULL (0)

struct mtd_partition {
    const char *name;
    u64 size;
    s64 offset;
    u32 mask_flags; // flags taken away from the partition (MTD_WRITEABLE: read-only)
};

extern "C" {
int mtd_read(struct mtd_info *mtd, loff_t from, size_t len, size_t *retlen, u8 *buf);
int mtd_write(struct mtd_info *mtd, loff_t to, size_t len, size_t *retlen, const u8 *buf);
int mtd_read_oob(struct mtd_info *mtd, loff_t from, struct mtd_oob_ops *ops);
int mtd_write_oob(struct mtd_info *mtd, loff_t to, struct mtd_oob_ops *ops);
int mtd_erase(struct mtd_info *mtd, struct erase_info *instr);
int mtd_block_isbad(struct mtd_info *mtd, loff_t ofs);
// -EOPNOTSUPP without the slot; 0 with nothing read for a length of 0.
int mtd_read_fact_prot_reg(struct mtd_info *mtd, loff_t from, size_t len, size_t *retlen, u8 *buf);
int mtd_block_markbad(struct mtd_info *mtd, loff_t ofs);
int mtd_ooblayout_free(struct mtd_info *mtd, int section, struct mtd_oob_region *oobfree);
int mtd_ooblayout_ecc(struct mtd_info *mtd, int section, struct mtd_oob_region *oobecc);
// Free spare bytes of the layout (what oobavail holds).
int mtd_ooblayout_count_freebytes(struct mtd_info *mtd);

// The device table. add_mtd_device gives the device the lowest free index: 0, or -ENFILE.
int add_mtd_device(struct mtd_info *mtd);
// -EBUSY while someone holds the device.
int del_mtd_device(struct mtd_info *mtd);
// With parts: registers the partitions (not the whole device); without: the fixed partitions of
// the device's tree node, or the whole device when it has none.
int mtd_device_register(struct mtd_info *master, const struct mtd_partition *parts, int nr_parts);
int mtd_device_unregister(struct mtd_info *master);
int add_mtd_partitions(struct mtd_info *master, const struct mtd_partition *parts, int nr_parts);
int del_mtd_partitions(struct mtd_info *master);
// The "fixed-partitions" children of the node's "partitions" child (label or node name, reg):
// a kmalloc'd table in *parts (names point into the tree) and its length; 0 when there are none.
int of_fixed_partitions_parse(struct device_node *np, struct mtd_partition **parts);

// By index (mtd NULL), or the given device (num -1), or both checked to match; takes a reference.
// ERR_PTR(-ENODEV) when there is no such device.
struct mtd_info *get_mtd_device(struct mtd_info *mtd, int num);
struct mtd_info *get_mtd_device_nm(const char *name);
void put_mtd_device(struct mtd_info *mtd);
// The registered device of an index, without a reference (NULL when none).
struct mtd_info *mtd_by_index(int num);
}

// MTD block devices: /dev/mtdblockN is block major 31, minor N (the device index).
static inline u32 mtdblock_devt(const struct mtd_info *mtd)
{
    return ((u32)MTD_BLOCK_MAJOR << 20) | (u32)mtd->index;
}

static inline u64 mtd_div_by_eb(u64 sz, const struct mtd_info *mtd)
{
    return sz / mtd->erasesize;
}

static inline u32 mtd_mod_by_eb(u64 sz, const struct mtd_info *mtd)
{
    return (u32)(sz % mtd->erasesize);
}

static inline u32 mtd_mod_by_ws(u64 sz, const struct mtd_info *mtd)
{
    return (u32)(sz % mtd->writesize);
}

static inline int mtd_oobavail(const struct mtd_info *mtd, const struct mtd_oob_ops *ops)
{
    return ops->mode == MTD_OPS_AUTO_OOB ? (int)mtd->oobavail : (int)mtd->oobsize;
}
