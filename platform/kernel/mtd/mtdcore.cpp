// MTD core: the checked entry points over the drivers' slots, the spare-area layout helpers and
// the device table with its references.
#include "platform/kernel/mtd/mtd.h"

#include <cstring>

#include "platform/kernel/bug.h"
#include "platform/kernel/errno.h"
#include "platform/kernel/export.h"
#include "platform/kernel/printk.h"
#include "platform/kernel/slab.h"

namespace {

DEFINE_MUTEX(mtd_table_mutex);
struct mtd_info *mtd_table[MAX_MTD_DEVICES];

// The drivers' read result is the most bit flips of one ECC step; the caller learns about them
// as -EUCLEAN once they reach the device's threshold.
int bitflips_to_result(struct mtd_info *mtd, int ret)
{
    if (ret < 0)
        return ret;
    if (mtd->ecc_strength == 0)
        return 0;
    return ret >= (int)mtd->bitflip_threshold ? -EUCLEAN : 0;
}

int check_oob_ops(struct mtd_info *mtd, loff_t offs, struct mtd_oob_ops *ops)
{
    if (offs < 0 || (u64)offs >= mtd->size)
        return -EINVAL;
    if (ops->datbuf && ops->len > mtd->size - (u64)offs)
        return -EINVAL;
    if (ops->ooblen) {
        if (!mtd->writesize)
            return -EINVAL;
        u64 pages = mtd->size / mtd->writesize - (u64)offs / mtd->writesize;
        u64 avail = (u64)mtd_oobavail(mtd, ops);
        if (ops->ooboffs >= avail && ops->ooblen)
            return -EINVAL;
        if (ops->ooblen > pages * avail - ops->ooboffs)
            return -EINVAL;
    }
    return 0;
}

} // namespace

extern "C" {

int mtd_read(struct mtd_info *mtd, loff_t from, size_t len, size_t *retlen, u8 *buf)
{
    *retlen = 0;
    if (from < 0 || (u64)from >= mtd->size || len > mtd->size - (u64)from)
        return -EINVAL;
    if (!len)
        return 0;
    int ret;
    if (mtd->_read) {
        ret = mtd->_read(mtd, from, len, retlen, buf);
    } else if (mtd->_read_oob) {
        struct mtd_oob_ops ops = {};
        ops.len = len;
        ops.datbuf = buf;
        ret = mtd->_read_oob(mtd, from, &ops);
        *retlen = ops.retlen;
    } else {
        return -EOPNOTSUPP;
    }
    return bitflips_to_result(mtd, ret);
}
EXPORT_SYMBOL(mtd_read);

int mtd_write(struct mtd_info *mtd, loff_t to, size_t len, size_t *retlen, const u8 *buf)
{
    *retlen = 0;
    if (to < 0 || (u64)to >= mtd->size || len > mtd->size - (u64)to)
        return -EINVAL;
    if (!mtd->_write || !(mtd->flags & MTD_WRITEABLE))
        return -EROFS;
    if (!len)
        return 0;
    return mtd->_write(mtd, to, len, retlen, buf);
}
EXPORT_SYMBOL(mtd_write);

int mtd_read_oob(struct mtd_info *mtd, loff_t from, struct mtd_oob_ops *ops)
{
    ops->retlen = ops->oobretlen = 0;
    int ret = check_oob_ops(mtd, from, ops);
    if (ret)
        return ret;
    if (!mtd->_read_oob)
        return -EOPNOTSUPP;
    return bitflips_to_result(mtd, mtd->_read_oob(mtd, from, ops));
}
EXPORT_SYMBOL(mtd_read_oob);

int mtd_write_oob(struct mtd_info *mtd, loff_t to, struct mtd_oob_ops *ops)
{
    ops->retlen = ops->oobretlen = 0;
    if (!(mtd->flags & MTD_WRITEABLE))
        return -EROFS;
    int ret = check_oob_ops(mtd, to, ops);
    if (ret)
        return ret;
    if (!mtd->_write_oob)
        return -EOPNOTSUPP;
    return mtd->_write_oob(mtd, to, ops);
}
EXPORT_SYMBOL(mtd_write_oob);

int mtd_erase(struct mtd_info *mtd, struct erase_info *instr)
{
    instr->fail_addr = (u64)MTD_FAIL_ADDR_UNKNOWN;
    if (!mtd->erasesize || !mtd->_erase)
        return -ENOTSUPP;
    if (instr->addr >= mtd->size || instr->len > mtd->size - instr->addr)
        return -EINVAL;
    if (!(mtd->flags & MTD_WRITEABLE))
        return -EROFS;
    if (!instr->len)
        return 0;
    return mtd->_erase(mtd, instr);
}
EXPORT_SYMBOL(mtd_erase);

int mtd_block_isbad(struct mtd_info *mtd, loff_t ofs)
{
    if (ofs < 0 || (u64)ofs >= mtd->size)
        return -EINVAL;
    if (!mtd->_block_isbad)
        return 0;
    return mtd->_block_isbad(mtd, ofs);
}
EXPORT_SYMBOL(mtd_block_isbad);

int mtd_block_markbad(struct mtd_info *mtd, loff_t ofs)
{
    if (!mtd->_block_markbad)
        return -EOPNOTSUPP;
    if (ofs < 0 || (u64)ofs >= mtd->size)
        return -EINVAL;
    if (!(mtd->flags & MTD_WRITEABLE))
        return -EROFS;
    int ret = mtd->_block_markbad(mtd, ofs);
    if (ret)
        return ret;
    mtd->ecc_stats.badblocks++;
    return 0;
}
EXPORT_SYMBOL(mtd_block_markbad);

int mtd_ooblayout_free(struct mtd_info *mtd, int section, struct mtd_oob_region *oobfree)
{
    memset(oobfree, 0, sizeof(*oobfree));
    if (section < 0)
        return -EINVAL;
    if (!mtd->ooblayout || !mtd->ooblayout->free)
        return -ENOTSUPP;
    return mtd->ooblayout->free(mtd, section, oobfree);
}
EXPORT_SYMBOL(mtd_ooblayout_free);

int mtd_ooblayout_ecc(struct mtd_info *mtd, int section, struct mtd_oob_region *oobecc)
{
    memset(oobecc, 0, sizeof(*oobecc));
    if (section < 0)
        return -EINVAL;
    if (!mtd->ooblayout || !mtd->ooblayout->ecc)
        return -ENOTSUPP;
    return mtd->ooblayout->ecc(mtd, section, oobecc);
}
EXPORT_SYMBOL(mtd_ooblayout_ecc);

int mtd_ooblayout_count_freebytes(struct mtd_info *mtd)
{
    int n = 0;
    struct mtd_oob_region r;
    for (int s = 0; mtd_ooblayout_free(mtd, s, &r) == 0; s++)
        n += (int)r.length;
    return n;
}
EXPORT_SYMBOL(mtd_ooblayout_count_freebytes);

int add_mtd_device(struct mtd_info *mtd)
{
    mutex_lock(&mtd_table_mutex);
    int i;
    for (i = 0; i < MAX_MTD_DEVICES && mtd_table[i]; i++)
        ;
    if (i == MAX_MTD_DEVICES) {
        mutex_unlock(&mtd_table_mutex);
        return -ENFILE;
    }
    mtd->index = i;
    mtd->usecount = 0;
    mtd->registered = true;
    if (!mtd->bitflip_threshold)
        mtd->bitflip_threshold = mtd->ecc_strength;
    mtd_table[i] = mtd;
    mutex_unlock(&mtd_table_mutex);
    return 0;
}
EXPORT_SYMBOL(add_mtd_device);

int del_mtd_device(struct mtd_info *mtd)
{
    mutex_lock(&mtd_table_mutex);
    int ret = 0;
    if (!mtd->registered || mtd->index < 0 || mtd->index >= MAX_MTD_DEVICES ||
        mtd_table[mtd->index] != mtd) {
        ret = -ENODEV;
    } else if (mtd->usecount) {
        printk(KERN_NOTICE "Removing MTD device #%d (%s) with use count %d\n", mtd->index,
               mtd->name, mtd->usecount);
        ret = -EBUSY;
    } else {
        mtd_table[mtd->index] = nullptr;
        mtd->registered = false;
    }
    mutex_unlock(&mtd_table_mutex);
    return ret;
}
EXPORT_SYMBOL(del_mtd_device);

int mtd_device_register(struct mtd_info *master, const struct mtd_partition *parts, int nr_parts)
{
    if (parts && nr_parts > 0)
        return add_mtd_partitions(master, parts, nr_parts);
    struct mtd_partition *of_parts = nullptr;
    int n = master->of_node ? of_fixed_partitions_parse(master->of_node, &of_parts) : 0;
    if (n > 0) {
        int ret = add_mtd_partitions(master, of_parts, n);
        kfree(of_parts);
        return ret;
    }
    return add_mtd_device(master);
}
EXPORT_SYMBOL(mtd_device_register);

int mtd_device_unregister(struct mtd_info *master)
{
    int ret = del_mtd_partitions(master);
    if (ret)
        return ret;
    if (!master->registered)
        return 0;
    return del_mtd_device(master);
}
EXPORT_SYMBOL(mtd_device_unregister);

struct mtd_info *mtd_by_index(int num)
{
    if (num < 0 || num >= MAX_MTD_DEVICES)
        return nullptr;
    mutex_lock(&mtd_table_mutex);
    struct mtd_info *m = mtd_table[num];
    mutex_unlock(&mtd_table_mutex);
    return m;
}

struct mtd_info *get_mtd_device(struct mtd_info *mtd, int num)
{
    mutex_lock(&mtd_table_mutex);
    struct mtd_info *ret = nullptr;
    if (num == -1) {
        for (int i = 0; i < MAX_MTD_DEVICES; i++)
            if (mtd_table[i] == mtd)
                ret = mtd;
    } else if (num >= 0 && num < MAX_MTD_DEVICES) {
        ret = mtd_table[num];
        if (mtd && mtd != ret)
            ret = nullptr;
    }
    if (!ret) {
        mutex_unlock(&mtd_table_mutex);
        return (struct mtd_info *)ERR_PTR(-ENODEV);
    }
    if (ret->_get_device) {
        int err = ret->_get_device(ret);
        if (err) {
            mutex_unlock(&mtd_table_mutex);
            return (struct mtd_info *)ERR_PTR(err);
        }
    }
    ret->usecount++;
    for (struct mtd_info *p = ret->parent; p; p = p->parent)
        p->usecount++;
    mutex_unlock(&mtd_table_mutex);
    return ret;
}
EXPORT_SYMBOL(get_mtd_device);

struct mtd_info *get_mtd_device_nm(const char *name)
{
    struct mtd_info *found = nullptr;
    mutex_lock(&mtd_table_mutex);
    for (int i = 0; i < MAX_MTD_DEVICES && !found; i++)
        if (mtd_table[i] && !strcmp(name, mtd_table[i]->name))
            found = mtd_table[i];
    mutex_unlock(&mtd_table_mutex);
    if (!found)
        return (struct mtd_info *)ERR_PTR(-ENODEV);
    return get_mtd_device(found, -1);
}
EXPORT_SYMBOL(get_mtd_device_nm);

void put_mtd_device(struct mtd_info *mtd)
{
    mutex_lock(&mtd_table_mutex);
    // A put without a get would leave the device deletable while still in use.
    if (!WARN_ON(mtd->usecount <= 0))
        mtd->usecount--;
    for (struct mtd_info *p = mtd->parent; p; p = p->parent)
        if (p->usecount > 0)
            p->usecount--;
    if (mtd->_put_device)
        mtd->_put_device(mtd);
    mutex_unlock(&mtd_table_mutex);
}
EXPORT_SYMBOL(put_mtd_device);
}
