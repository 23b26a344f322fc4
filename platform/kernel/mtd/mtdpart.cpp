// MTD partitions: a device of its own over a byte range of its parent; every slot forwards to the
// parent's with the partition's offset added.
#include <cstring>

#include "platform/kernel/errno.h"
#include "platform/kernel/export.h"
#include "platform/kernel/mtd/mtd.h"
#include "platform/kernel/printk.h"
#include "platform/kernel/slab.h"
#include "platform/kernel/string.h"

namespace {

DEFINE_MUTEX(mtd_partitions_mutex);

// Every partition made by add_mtd_partitions, so that del_mtd_partitions can find them.
struct part_entry {
    struct mtd_info mtd;
    char name[64];
    part_entry *next;
};

part_entry *partitions;

int part_read(struct mtd_info *mtd, loff_t from, size_t len, size_t *retlen, u8 *buf)
{
    struct mtd_info *p = mtd->parent;
    struct mtd_ecc_stats before = p->ecc_stats;
    int ret = p->_read(p, from + (loff_t)mtd->part_offset, len, retlen, buf);
    mtd->ecc_stats.corrected += p->ecc_stats.corrected - before.corrected;
    mtd->ecc_stats.failed += p->ecc_stats.failed - before.failed;
    return ret;
}

int part_write(struct mtd_info *mtd, loff_t to, size_t len, size_t *retlen, const u8 *buf)
{
    struct mtd_info *p = mtd->parent;
    return p->_write(p, to + (loff_t)mtd->part_offset, len, retlen, buf);
}

int part_read_oob(struct mtd_info *mtd, loff_t from, struct mtd_oob_ops *ops)
{
    struct mtd_info *p = mtd->parent;
    struct mtd_ecc_stats before = p->ecc_stats;
    int ret = p->_read_oob(p, from + (loff_t)mtd->part_offset, ops);
    mtd->ecc_stats.corrected += p->ecc_stats.corrected - before.corrected;
    mtd->ecc_stats.failed += p->ecc_stats.failed - before.failed;
    return ret;
}

int part_write_oob(struct mtd_info *mtd, loff_t to, struct mtd_oob_ops *ops)
{
    struct mtd_info *p = mtd->parent;
    return p->_write_oob(p, to + (loff_t)mtd->part_offset, ops);
}

int part_erase(struct mtd_info *mtd, struct erase_info *instr)
{
    struct mtd_info *p = mtd->parent;
    instr->addr += mtd->part_offset;
    int ret = p->_erase(p, instr);
    if (ret && instr->fail_addr != (u64)MTD_FAIL_ADDR_UNKNOWN)
        instr->fail_addr -= mtd->part_offset;
    instr->addr -= mtd->part_offset;
    return ret;
}

int part_block_isbad(struct mtd_info *mtd, loff_t ofs)
{
    struct mtd_info *p = mtd->parent;
    return p->_block_isbad(p, ofs + (loff_t)mtd->part_offset);
}

int part_block_markbad(struct mtd_info *mtd, loff_t ofs)
{
    struct mtd_info *p = mtd->parent;
    int ret = p->_block_markbad(p, ofs + (loff_t)mtd->part_offset);
    if (!ret)
        p->ecc_stats.badblocks++;
    return ret;
}

part_entry *make_part(struct mtd_info *master, const struct mtd_partition *part, u64 offset)
{
    part_entry *e = (part_entry *)kzalloc(sizeof(*e), GFP_KERNEL);
    if (!e)
        return nullptr;
    struct mtd_info *m = &e->mtd;
    strlcpy(e->name, part->name ? part->name : "", sizeof(e->name));
    m->type = master->type;
    m->flags = master->flags & ~part->mask_flags;
    m->erasesize = master->erasesize;
    m->writesize = master->writesize;
    m->writebufsize = master->writebufsize;
    m->oobsize = master->oobsize;
    m->oobavail = master->oobavail;
    m->bitflip_threshold = master->bitflip_threshold;
    m->ooblayout = master->ooblayout;
    m->ecc_step_size = master->ecc_step_size;
    m->ecc_strength = master->ecc_strength;
    m->name = e->name;
    m->owner = master->owner;
    m->priv = master->priv;
    m->parent = master;
    m->part_offset = offset;
    m->size = part->size == MTDPART_SIZ_FULL ? master->size - offset : part->size;
    if (offset >= master->size) {
        printk(KERN_ERR "mtd: partition \"%s\" is out of reach -- disabled\n", e->name);
        m->size = 0;
        m->part_offset = 0;
    } else if (offset + m->size > master->size) {
        printk(KERN_WARNING "mtd: partition \"%s\" extends beyond the end of device \"%s\" -- size truncated to %#llx\n",
               e->name, master->name, (unsigned long long)(master->size - offset));
        m->size = master->size - offset;
    }
    if (master->_read)
        m->_read = part_read;
    if (master->_write)
        m->_write = part_write;
    if (master->_read_oob)
        m->_read_oob = part_read_oob;
    if (master->_write_oob)
        m->_write_oob = part_write_oob;
    if (master->_erase)
        m->_erase = part_erase;
    if (master->_block_isbad)
        m->_block_isbad = part_block_isbad;
    if (master->_block_markbad)
        m->_block_markbad = part_block_markbad;
    // A partition that does not start or end on an erase block cannot be erased safely.
    if ((m->flags & MTD_WRITEABLE) && master->erasesize &&
        ((offset % master->erasesize) || (m->size % master->erasesize))) {
        m->flags &= ~MTD_WRITEABLE;
        printk(KERN_WARNING "mtd: partition \"%s\" doesn't start or end on an erase block boundary -- force read-only\n",
               e->name);
    }
    return e;
}

} // namespace

extern "C" {

int add_mtd_partitions(struct mtd_info *master, const struct mtd_partition *parts, int nr_parts)
{
    u64 cur = 0;
    for (int i = 0; i < nr_parts; i++) {
        u64 offset;
        if (parts[i].offset == MTDPART_OFS_APPEND || parts[i].offset == MTDPART_OFS_RETAIN)
            offset = cur;
        else if (parts[i].offset == MTDPART_OFS_NXTBLK)
            offset = master->erasesize ? DIV_ROUND_UP(cur, (u64)master->erasesize) * master->erasesize : cur;
        else
            offset = (u64)parts[i].offset;
        part_entry *e = make_part(master, &parts[i], offset);
        if (!e) {
            del_mtd_partitions(master);
            return -ENOMEM;
        }
        int ret = add_mtd_device(&e->mtd);
        if (ret) {
            kfree(e);
            del_mtd_partitions(master);
            return ret;
        }
        mutex_lock(&mtd_partitions_mutex);
        e->next = partitions;
        partitions = e;
        mutex_unlock(&mtd_partitions_mutex);
        cur = e->mtd.part_offset + e->mtd.size;
    }
    return 0;
}
EXPORT_SYMBOL(add_mtd_partitions);

int del_mtd_partitions(struct mtd_info *master)
{
    int err = 0;
    mutex_lock(&mtd_partitions_mutex);
    part_entry **pp = &partitions;
    while (*pp) {
        part_entry *e = *pp;
        if (e->mtd.parent != master) {
            pp = &e->next;
            continue;
        }
        int ret = del_mtd_device(&e->mtd);
        if (ret) {
            err = ret;
            pp = &e->next;
            continue;
        }
        *pp = e->next;
        kfree(e);
    }
    mutex_unlock(&mtd_partitions_mutex);
    return err;
}
EXPORT_SYMBOL(del_mtd_partitions);
}
