// Mounting the flash file system: registration of its two types, the super block read over an
// MTD block device, unmount, sync, statistics, remount and the per-mount gross lock.
#define KX_MODULE_NAME "yaffs"

#include <cstring>

#include "flashfs/yaffs_checkpt.h"
#include "flashfs/yaffs_mtdif.h"
#include "flashfs/yaffs_trace.h"
#include "flashfs/yaffs_vfs.h"
#include "platform/kernel/fs/blkdev.h"
#include "platform/kernel/fs/exportfs.h"
#include "platform/kernel/fs/pagemap.h"
#include "platform/kernel/fs/xattr.h"
#include "platform/kernel/init.h"
#include "platform/kernel/moduleparam.h"
#include "platform/kernel/mtd/mtd.h"
#include "platform/kernel/printk.h"
#include "platform/kernel/slab.h"

extern "C" {
// When nonzero, choose_version may turn a version 1 mount into version 2 on a device with pages of
// 2048 bytes or more.
int yaffs_auto_select = 1;
}

// Guards yaffs_context_list and the choice of mount_id. It is separate from the gross lock, which
// belongs to a single mount.
DEFINE_MUTEX(yaffs_context_lock);
LIST_HEAD(yaffs_context_list);

namespace {

// The division drops an incomplete block at the end. Callers subtract one to get the last block
// number: 128 MiB in blocks of 128 KiB gives 1024, so end_block is 1023.
u32 yaffs_calc_blocks(u64 size, u32 block_size)
{
    return (u32)(size / block_size);
}

void yaffs_put_super(struct super_block *sb);
int yaffs_sync_fs(struct super_block *sb, int wait);
int yaffs_statfs(struct dentry *dentry, struct kstatfs *buf);
int yaffs_remount_fs(struct super_block *sb, int *flags, char *data);

// Takes the context out of the list, stops what runs on it and frees the records: the tail of
// unmount, and the undoing of a mount that failed once the records existed.
void yaffs_release_mount(struct super_block *sb, struct yaffs_dev *dev, bool listed,
                         bool initialised, bool flush)
{
    // Both pointers are fetched up front because dev, through which they are reached, is freed
    // before they are last used.
    struct yaffs_linux_context *lc = yaffs_dev_to_lc(dev);
    struct mtd_info *mtd = (struct mtd_info *)dev->driver_context;
    // The thread works on dev, so it has to stop before anything is torn down. This call must cope
    // with a mount that has no thread, as when initialisation failed or yaffs_put_super has
    // already stopped it.
    yaffs_bg_stop(sb);
    if (listed) {
        mutex_lock(&yaffs_context_lock);
        list_del_init(&lc->context_list);
        mutex_unlock(&yaffs_context_lock);
    }
    if (initialised) {
        // Flushing comes before yaffs_deinitialise, which ends the use of the state that the flush
        // writes out. Only unmount asks for the flush; a failed mount just discards its state.
        yaffs_gross_lock(dev);
        if (flush)
            yaffs_flush_super(sb, 1);
        yaffs_deinitialise(dev);
        yaffs_gross_unlock(dev);
    }
    sb->s_fs_info = nullptr;
    // The gross lock lives in lc, so it must have been released by now. The MTD reference goes
    // last, because param.name still points into the device.
    kfree(lc->spare_buffer);
    kfree(dev);
    kfree(lc);
    yaffs_put_mtd_device(mtd);
}

// Adapts yaffs_read_super to the callback that mount_bdev expects, which wants 0 or a negative
// code. The reason for a null result is not passed on; each one becomes -EINVAL. The fixed first
// argument is the requested version, which choose_version may still change.
int yaffs_internal_read_super_mtd(struct super_block *sb, void *data, int)
{
    return yaffs_read_super(1, sb, data) ? 0 : -EINVAL;
}

int yaffs2_internal_read_super_mtd(struct super_block *sb, void *data, int)
{
    return yaffs_read_super(2, sb, data) ? 0 : -EINVAL;
}

// mount_bdev opens the block device and runs the callback only for a new super block; a device
// that is already mounted with this type gets its existing one.
struct dentry *yaffs_mount(struct file_system_type *fs_type, int flags, const char *dev_name,
                           void *data)
{
    return mount_bdev(fs_type, flags, dev_name, data, yaffs_internal_read_super_mtd);
}

struct dentry *yaffs2_mount(struct file_system_type *fs_type, int flags, const char *dev_name,
                            void *data)
{
    return mount_bdev(fs_type, flags, dev_name, data, yaffs2_internal_read_super_mtd);
}

} // namespace

extern "C" {
// kill_block_super ends in the put_super operation if the mount had succeeded, and then closes the
// block device.
struct file_system_type yaffs_fs_type = {"yaffs", FS_REQUIRES_DEV, yaffs_mount, kill_block_super,
                                         nullptr, nullptr};
struct file_system_type yaffs2_fs_type = {"yaffs2", FS_REQUIRES_DEV, yaffs2_mount,
                                          kill_block_super, nullptr, nullptr};
}

const struct super_operations yaffs_super_ops = {
    .alloc_inode = nullptr,
    .destroy_inode = nullptr,
    .dirty_inode = nullptr,
    .write_inode = nullptr,
    .drop_inode = nullptr,
    .evict_inode = yaffs_evict_inode,
    .put_super = yaffs_put_super,
    .sync_fs = yaffs_sync_fs,
    .statfs = yaffs_statfs,
    .remount_fs = yaffs_remount_fs,
    .umount_begin = nullptr,
    .show_options = nullptr,
};

// One mutex per mount serialises the work on its objects and chunks. It is not recursive, so a
// method that takes it, such as yaffs_iget or yaffs_evict_inode, must not be called with it held.
void yaffs_gross_lock(struct yaffs_dev *dev)
{
    yaffs_trace(YAFFS_TRACE_LOCK, "yaffs locking %p", (void *)get_current());
    mutex_lock(&yaffs_dev_to_lc(dev)->gross_lock);
    yaffs_trace(YAFFS_TRACE_LOCK, "yaffs locked %p", (void *)get_current());
}

void yaffs_gross_unlock(struct yaffs_dev *dev)
{
    yaffs_trace(YAFFS_TRACE_LOCK, "yaffs unlocking %p", (void *)get_current());
    mutex_unlock(&yaffs_dev_to_lc(dev)->gross_lock);
}

// Installed as sb_dirty_fn. The flag makes the next yaffs_do_sync_fs flush even when no checkpoint
// is wanted.
void yaffs_touch_super(struct yaffs_dev *dev)
{
    struct yaffs_linux_context *lc = yaffs_dev_to_lc(dev);
    if (lc)
        lc->dirty = 1;
}

void yaffs_put_mtd_device(struct mtd_info *mtd)
{
    if (mtd)
        put_mtd_device(mtd);
}

// Version 2 wants pages of at least 1024 bytes with 32 spare bytes, but NOR flash and in-band tags
// are exempt from both limits. Version 1 wants at least 512 bytes and exactly 16 spare. So 2048+64
// passes as version 2 and fails as version 1, while 512+16 does the opposite.
int yaffs_verify_mtd(struct mtd_info *mtd, int yaffs_version, int inband)
{
    if (yaffs_version == 2) {
        if ((mtd->writesize < 1024 || mtd->oobsize < 32) && mtd->type != MTD_NORFLASH &&
            !inband) {
            yaffs_trace(YAFFS_TRACE_ALWAYS, "MTD device does not have the right page sizes");
            return -1;
        }
    } else {
        if (mtd->writesize < 512 || mtd->oobsize != 16) {
            yaffs_trace(YAFFS_TRACE_ALWAYS,
                        "MTD device does not support have the right page sizes");
            return -1;
        }
    }
    return 0;
}

// Enter with the gross lock held; it is held again on return. It is dropped several times in
// between, however, so a caller must not rely on device state it read before the call.
void yaffs_flush_super(struct super_block *sb, int do_checkpoint)
{
    struct yaffs_dev *dev = yaffs_super_to_dev(sb);
    if (!dev)
        return;
    // The inode list is walked under the VFS lock, which stands for the platform's inode-list
    // lock; each inode is held while the gross lock is dropped around the previous one's release.
    struct inode *prev = nullptr;
    {
        kx_inode_list_guard g;
        for (struct inode *inode = sb->s_inodes; inode; inode = inode->i_sb_next) {
            // An inode being freed may not be given a new reference, and a new one may not be
            // bound to its object yet.
            if (inode->i_state & (I_FREEING | I_NEW))
                continue;
            ihold(inode);
            struct yaffs_obj *obj = yaffs_inode_to_obj(inode);
            if (obj) {
                yaffs_trace(YAFFS_TRACE_OS, "flushing obj %d", (int)obj->obj_id);
                yaffs_flush_file(obj, 1, 0, 0);
            }
            // iput may drop the last reference and run yaffs_evict_inode, which takes the gross
            // lock. The release lags one step behind, so that the current inode stays held and its
            // i_sb_next can still be followed.
            yaffs_gross_unlock(dev);
            iput(prev);
            prev = inode;
            yaffs_gross_lock(dev);
        }
    }
    yaffs_gross_unlock(dev);
    // The loop leaves the last inode it visited still held; with no inode visited, prev is null
    // and iput ignores it.
    iput(prev);
    yaffs_gross_lock(dev);
    // Directories and cached data go out first and the checkpoint last, so that it describes the
    // state after those writes.
    yaffs_update_dirty_dirs(dev);
    yaffs_flush_whole_cache(dev, 1);
    if (do_checkpoint)
        yaffs2_checkpt_save(dev);
}

int yaffs_do_sync_fs(struct super_block *sb, int request_checkpoint)
{
    struct yaffs_dev *dev = yaffs_super_to_dev(sb);
    struct yaffs_linux_context *lc = yaffs_dev_to_lc(dev);
    // Bit 4 of yaffs_auto_checkpoint asks for a single checkpoint at the next chance.
    unsigned oneshot_checkpoint = yaffs_auto_checkpoint & 4;
    int gc_urgent = yaffs_bg_gc_urgency(dev);
    yaffs_trace(YAFFS_TRACE_OS | YAFFS_TRACE_SYNC | YAFFS_TRACE_BACKGROUND,
                "yaffs_do_sync_fs: gc-urgency %d %s %s%s", gc_urgent,
                lc->dirty ? "dirty" : "clean", request_checkpoint ? "checkpoint requested" :
                                                                    "no checkpoint",
                oneshot_checkpoint ? " one-shot" : "");
    yaffs_gross_lock(dev);
    // Urgent garbage collection holds back an ordinary request but not a one-shot one. Neither
    // writes a checkpoint while the current one is still valid.
    bool do_checkpoint = ((request_checkpoint && !gc_urgent) || oneshot_checkpoint) &&
                         !dev->is_checkpointed;
    bool flushed = false;
    // A dirty mount is flushed even without a checkpoint. A clean one is left alone unless a
    // checkpoint is due.
    if (lc->dirty || do_checkpoint) {
        yaffs_flush_super(sb, !dev->is_checkpointed && do_checkpoint);
        flushed = true;
    }
    if (flushed) {
        lc->dirty = 0;
        // The one-shot bit is used up by a flush: a setting of 5 becomes 1. If nothing was flushed
        // it stays set for a later sync.
        if (oneshot_checkpoint)
            yaffs_auto_checkpoint &= ~4u;
    }
    yaffs_gross_unlock(dev);
    return 0;
}

namespace {

// Reached on unmount of a mount that completed, so it can tell yaffs_release_mount that the
// context is listed, the device is initialised and a flush with checkpoint is wanted.
void yaffs_put_super(struct super_block *sb)
{
    struct yaffs_dev *dev = yaffs_super_to_dev(sb);
    yaffs_trace(YAFFS_TRACE_OS | YAFFS_TRACE_ALWAYS, "yaffs_put_super");
    yaffs_trace(YAFFS_TRACE_OS | YAFFS_TRACE_BACKGROUND, "Shutting down yaffs background thread");
    yaffs_bg_stop(sb);
    yaffs_trace(YAFFS_TRACE_OS | YAFFS_TRACE_BACKGROUND, "yaffs background thread shut down");
    yaffs_release_mount(sb, dev, true, true, true);
    yaffs_trace(YAFFS_TRACE_OS | YAFFS_TRACE_ALWAYS, "yaffs_put_super done");
}

// The wait argument is ignored, as the flush runs within the call. Any nonzero
// yaffs_auto_checkpoint counts as a request for a checkpoint.
int yaffs_sync_fs(struct super_block *sb, int)
{
    int request_checkpoint = yaffs_auto_checkpoint != 0;
    yaffs_trace(YAFFS_TRACE_OS | YAFFS_TRACE_SYNC, "yaffs_sync_fs%s",
                request_checkpoint ? " checkpt" : "");
    yaffs_do_sync_fs(sb, request_checkpoint);
    return 0;
}

// Converts chunks to blocks of s_blocksize, which is the page size and not the chunk size. The
// lock keeps the free count steady while the figures are taken.
int yaffs_statfs(struct dentry *dentry, struct kstatfs *buf)
{
    struct super_block *sb = dentry->d_sb;
    struct yaffs_dev *dev = yaffs_super_to_dev(sb);
    yaffs_trace(YAFFS_TRACE_OS, "yaffs_statfs");
    yaffs_gross_lock(dev);
    buf->f_type = (s32)YAFFS_MAGIC;
    buf->f_bsize = (s32)sb->s_blocksize;
    buf->f_namelen = 255;
    // Both ends of the block range belong to the device, hence the added one.
    u64 n = (u64)(dev->param.end_block - dev->param.start_block + 1);
    u64 c = dev->param.chunks_per_block;
    u64 d = dev->data_bytes_per_chunk;
    u64 bsz = sb->s_blocksize;
    u64 f = (u64)yaffs_get_n_free_chunks(dev);
    // A chunk size that is not a power of two does not divide evenly into blocks, so the total in
    // bytes is formed first and divided last. Dividing earlier would lose a remainder for each
    // chunk.
    if (d & (d - 1)) {
        buf->f_blocks = n * c * d / bsz;
        buf->f_bfree = f * d / bsz;
    } else if (d < bsz) {
        // Several chunks make up one block: 1024 erase blocks of 64 chunks of 2048 bytes are 65536
        // chunks, which gives 32768 blocks of 4096 bytes.
        buf->f_blocks = n * c / (bsz / d);
        buf->f_bfree = f / (bsz / d);
    } else {
        // A chunk holds one or more whole blocks: with 8192-byte chunks and 4096-byte blocks each
        // chunk counts twice.
        buf->f_blocks = n * c * (d / bsz);
        buf->f_bfree = f * (d / bsz);
    }
    // Zero in both inode fields means that no inode limit is reported.
    buf->f_files = 0;
    buf->f_ffree = 0;
    buf->f_bavail = buf->f_bfree;
    yaffs_gross_unlock(dev);
    return 0;
}

// A request for write access on a device that cannot be written is turned into a read-only one,
// and the change is handed back through flags instead of failing the call.
int yaffs_remount_fs(struct super_block *sb, int *flags, char *)
{
    int read_only = *flags & SB_RDONLY;
    struct yaffs_dev *dev = yaffs_super_to_dev(sb);
    struct mtd_info *mtd = (struct mtd_info *)dev->driver_context;
    if (!read_only && !(mtd->flags & MTD_WRITEABLE)) {
        printk(KERN_INFO "yaffs: mtd is read only, setting superblock read only");
        *flags |= SB_RDONLY;
        read_only = 1;
    }
    if (!read_only) {
        // The background thread is started only on the change from read-only to writable; a mount
        // that is already writable has kept its own.
        if (dev->read_only) {
            dev->read_only = 0;
            yaffs_bg_start(sb);
        }
        return 0;
    }
    // The thread stops first so that it adds no new work, then the sync writes out what is
    // pending. The device is marked read-only after that, since the sync still has to write.
    if (!dev->read_only) {
        yaffs_bg_stop(sb);
        yaffs_do_sync_fs(sb, 1);
    }
    dev->read_only = 1;
    return 0;
}

// Version and inband choice; 0, or -1 when the device does not suit.
int choose_version(struct mtd_info *mtd, struct yaffs_options *options, int *version,
                   int *inband)
{
    int v = *version;
    // A version 1 request on a chip with 2048-byte pages becomes version 2 here; with 512-byte
    // pages it stays 1.
    if (yaffs_auto_select && v == 1 && mtd->writesize >= 2048) {
        yaffs_trace(YAFFS_TRACE_ALWAYS, "auto selecting yaffs2");
        v = 2;
    }
    // NOR flash is mounted with checkpoints off in both directions, whatever the options said.
    if (mtd->type == MTD_NORFLASH) {
        options->skip_checkpoint_read = 1;
        options->skip_checkpoint_write = 1;
    }
    // NOR flash and version 2 requests both end as version 2, except that 512-byte pages without
    // in-band tags fall back to version 1. The version just chosen by automatic selection passes
    // through this test too.
    if (mtd->type == MTD_NORFLASH || v == 2) {
        if (!options->inband_tags && mtd->writesize == 512) {
            yaffs_trace(YAFFS_TRACE_ALWAYS, "auto selecting yaffs1");
            v = 1;
        } else {
            v = 2;
        }
    }
    *inband = (mtd->oobavail < 22 && mtd->oobsize > 16) ? 1 : (options->inband_tags ? 1 : 0);
    *version = v;
    // The check uses the final pair of values, which are stored even if it fails, so the caller
    // must look at the result first. In-band tags are forced when the spare area exceeds 16 bytes
    // but fewer than 22 are available: 64 bytes with 16 available gives 1, while 16 bytes leaves
    // it to the option.
    return yaffs_verify_mtd(mtd, v, *inband) < 0 ? -1 : 0;
}

// Translates the device geometry and mount options into the parameters that yaffs_guts_initialise
// reads, so it has to run before that call.
void fill_param(struct yaffs_dev *dev, struct mtd_info *mtd, int version, int inband,
                const struct yaffs_options *options)
{
    struct yaffs_param *param = &dev->param;
    // The name is borrowed from the MTD device, which stays referenced until the end of
    // yaffs_release_mount.
    param->name = mtd->name;
    param->inband_tags = inband;
    if (version == 2) {
        // The geometry follows the chip: pages of 2048 bytes in erase blocks of 131072 give 64
        // chunks per block.
        param->total_bytes_per_chunk = mtd->writesize;
        param->chunks_per_block = mtd->erasesize / mtd->writesize;
        param->end_block = yaffs_calc_blocks(mtd->size, mtd->erasesize) - 1;
    } else {
        // Version 1 has a fixed layout of 32 chunks of 512 bytes, which is the 16384 used below as
        // block size. A 16 MiB device thus ends at block 1023.
        param->total_bytes_per_chunk = 512;
        param->chunks_per_block = 32;
        param->end_block = yaffs_calc_blocks(mtd->size, 16384) - 1;
    }
    param->start_block = 0;
    param->n_reserved_blocks = 5;
    param->n_caches = options->no_cache ? 0 : 10;
    param->use_nand_ecc = 1;
    // The overridden flags tell an option that was given from one that was not. Without one, tags
    // ECC and lazy loading stay enabled and lost+found is emptied. The first two options say what
    // to enable while the parameters say what to disable, hence the negation.
    param->no_tags_ecc = options->tags_ecc_overridden ? !options->tags_ecc_on : 0;
    param->is_yaffs2 = version == 2;
    param->empty_lost_n_found =
        options->empty_lost_and_found_overridden ? options->empty_lost_and_found : 1;
    param->refresh_period = 500;
    param->disable_lazy_load =
        options->lazy_loading_overridden ? !options->lazy_loading_enabled : 0;
    param->deferred_dir_update = 1;
    param->disable_summary = options->disable_summary;
    param->remove_obj_fn = yaffs_remove_obj_callback;
}

} // namespace

// Fills in the super block and returns it, or null on failure. Until the device is initialised,
// each failure releases by hand what has been taken so far; from then on yaffs_release_mount does
// it. The VFS calls put_super only after s_root is set, so nothing else would clean up a failed
// mount.
struct super_block *yaffs_read_super(int yaffs_version, struct super_block *sb, void *data)
{
    const char *data_str = (const char *)data;
    if (!sb) {
        printk(KERN_INFO "yaffs: sb is NULL\n");
        return nullptr;
    }
    sb->s_magic = YAFFS_MAGIC;
    sb->s_op = &yaffs_super_ops;
    sb->s_xattr = yaffs_xattr_handlers;
    sb->s_export_op = &yaffs_export_ops;
    sb->s_flags |= SB_NOATIME;
    int read_only = (sb->s_flags & SB_RDONLY) != 0;

    // Starts empty because it is printed again further down, even when no block device supplied a
    // name.
    char devname_buf[BDEVNAME_SIZE + 1] = "";
    if (!sb->s_dev)
        printk(KERN_INFO "yaffs: sb->s_dev is NULL\n");
    else if (!sb->s_bdev)
        printk(KERN_INFO "yaffs: devname is NULL\n");
    else
        printk(KERN_INFO "yaffs: dev is %d name is \"%s\" %s\n", (int)sb->s_dev,
               bdevname(sb->s_bdev, devname_buf), read_only ? "ro" : "rw");
    printk(KERN_INFO "yaffs: passed flags \"%s\"\n", data_str ? data_str : "");

    struct yaffs_options options;
    // Zeroing makes every overridden flag read as not given. The in-band setting starts from the
    // global inband_tags, before the options are parsed.
    memset(&options, 0, sizeof(options));
    options.inband_tags = (int)inband_tags;
    // Nothing has been acquired yet, so a bad option string needs no cleanup.
    if (yaffs_parse_options(&options, data_str))
        return nullptr;

    sb->s_blocksize = PAGE_SIZE;
    sb->s_blocksize_bits = PAGE_SHIFT;
    yaffs_trace(YAFFS_TRACE_OS, "yaffs_read_super: Using yaffs%d", yaffs_version);
    yaffs_trace(YAFFS_TRACE_OS, "yaffs_read_super: block size %d", (int)sb->s_blocksize);
    yaffs_trace(YAFFS_TRACE_ALWAYS, "yaffs: Attempting MTD mount of %u.%u,\"%s\"",
                MAJOR(sb->s_dev), MINOR(sb->s_dev), devname_buf);

    // The minor number is used as the MTD index on the next line, which makes sense only for MTD
    // block devices.
    if (MAJOR(sb->s_dev) != MTD_BLOCK_MAJOR)
        return nullptr;
    struct mtd_info *mtd = get_mtd_device(nullptr, (int)MINOR(sb->s_dev));
    if (IS_ERR_OR_NULL(mtd)) {
        yaffs_trace(YAFFS_TRACE_ALWAYS, "yaffs: MTD device %u either not valid or unavailable",
                    MINOR(sb->s_dev));
        return nullptr;
    }
    if (mtd->type != MTD_NORFLASH && mtd->type != MTD_NANDFLASH &&
        mtd->type != MTD_MLCNANDFLASH) {
        yaffs_trace(YAFFS_TRACE_ALWAYS, "yaffs: MTD device is not NAND/NOR it's type %d",
                    mtd->type);
        yaffs_put_mtd_device(mtd);
        return nullptr;
    }
    int inband = 0;
    if (choose_version(mtd, &options, &yaffs_version, &inband)) {
        yaffs_put_mtd_device(mtd);
        return nullptr;
    }
    // Settled before dev->read_only is filled in below, so that the super block and the device
    // agree.
    if (!read_only && !(mtd->flags & MTD_WRITEABLE)) {
        read_only = 1;
        printk(KERN_INFO "yaffs: mtd is read only, setting superblock read only\n");
        sb->s_flags |= SB_RDONLY;
    }

    struct yaffs_dev *dev = (struct yaffs_dev *)kmalloc(sizeof(*dev), GFP_KERNEL);
    struct yaffs_linux_context *lc =
        (struct yaffs_linux_context *)kmalloc(sizeof(*lc), GFP_KERNEL);
    // Both allocations are tested together; kfree accepts null, so it does not matter which of
    // them failed.
    if (!dev || !lc) {
        kfree(dev);
        kfree(lc);
        yaffs_trace(YAFFS_TRACE_ALWAYS,
                    "yaffs_read_super: Failed trying to allocate struct yaffs_dev.");
        yaffs_put_mtd_device(mtd);
        return nullptr;
    }
    // yaffs_release_mount and the thread check below rely on the zeroed fields: a spare_buffer or
    // bg_thread that was never set must read as null.
    memset(dev, 0, sizeof(*dev));
    memset(lc, 0, sizeof(*lc));
    INIT_LIST_HEAD(&lc->context_list);
    // The gross lock is reached from dev through lc, so this link and the mutex_init below have to
    // be in place before the first yaffs_gross_lock.
    dev->os_context = lc;
    lc->dev = dev;
    lc->super = sb;
    dev->read_only = read_only;
    sb->s_fs_info = dev;
    dev->driver_context = mtd;

    fill_param(dev, mtd, yaffs_version, inband, &options);
    yaffs_mtd_drv_install(dev);
    dev->param.sb_dirty_fn = yaffs_touch_super;
    dev->param.gc_control_fn = yaffs_gc_control_callback;
    dev->param.use_nand_ecc = 1;
    dev->param.skip_checkpt_rd = (u8)options.skip_checkpoint_read;
    dev->param.skip_checkpt_wr = (u8)options.skip_checkpoint_write;

    INIT_LIST_HEAD(&lc->search_contexts);
    dev->param.remove_obj_fn = yaffs_remove_obj_callback;
    mutex_init(&lc->gross_lock);

    yaffs_gross_lock(dev);
    int err = yaffs_guts_initialise(dev);
    yaffs_trace(YAFFS_TRACE_OS, "yaffs_read_super: guts initialised %s",
                err == YAFFS_OK ? "OK" : "FAILED");
    if (err == YAFFS_OK)
        sb->s_maxbytes = yaffs_max_file_size(dev);
    yaffs_gross_unlock(dev);
    // The lock is released first, as it lives in memory that is about to be freed. The false
    // arguments skip the list removal and the deinitialise, neither of which applies yet.
    if (err != YAFFS_OK) {
        yaffs_release_mount(sb, dev, false, false, false);
        return nullptr;
    }

    mutex_lock(&yaffs_context_lock);
    // Finds the lowest free number. The list is not sorted by id, so each clash restarts the scan:
    // with 2 and 1 listed, id 1 clashes with the second entry, id 2 with the first, and a clean
    // pass settles on 3. Searching and adding under one lock keeps two mounts from choosing the
    // same number.
    int id = 1;
    for (bool found = true; found; ) {
        found = false;
        struct yaffs_linux_context *other;
        list_for_each_entry(other, &yaffs_context_list, context_list) {
            if (other->mount_id == id) {
                id++;
                found = true;
                break;
            }
        }
    }
    lc->mount_id = id;
    list_add_tail(&lc->context_list, &yaffs_context_list);
    mutex_unlock(&yaffs_context_lock);

    yaffs_bg_start(sb);
    // Without a background thread there is nobody to write out deferred directory updates, so
    // deferring is turned off.
    if (!lc->bg_thread)
        dev->param.deferred_dir_update = 0;

    // Called without the gross lock, since yaffs_iget takes it to fill the root inode. The mode
    // passed here has no effect; the root object's own mode counts.
    struct inode *inode = yaffs_get_inode(sb, S_IFDIR | 0755, 0, yaffs_root(dev));
    if (!inode) {
        yaffs_release_mount(sb, dev, true, true, false);
        return nullptr;
    }
    inode->i_op = &yaffs_dir_inode_operations;
    inode->i_fop = &yaffs_dir_operations;
    yaffs_trace(YAFFS_TRACE_OS, "yaffs_read_super: got root inode");

    struct dentry *root = d_make_root(inode);
    // d_make_root releases the inode itself when it fails, so only the mount records are left to
    // undo.
    if (!root) {
        yaffs_release_mount(sb, dev, true, true, false);
        return nullptr;
    }
    sb->s_root = root;
    // A device that did not come up from a checkpoint is marked dirty, so that the next sync
    // flushes it even if nothing is changed.
    if (!dev->is_checkpointed)
        yaffs_touch_super(dev);
    yaffs_trace(YAFFS_TRACE_ALWAYS, "yaffs_read_super: is_checkpointed %d",
                dev->is_checkpointed);
    yaffs_trace(YAFFS_TRACE_OS, "yaffs_read_super: done");
    return sb;
}

// Registers both types or neither: an error from the second takes back the first.
int init_yaffs_fs(void)
{
    yaffs_trace(YAFFS_TRACE_ALWAYS, "yaffs Installing.");
    mutex_init(&yaffs_context_lock);
    if (yaffs_proc_init())
        return -ENOMEM;
    struct file_system_type *types[] = {&yaffs_fs_type, &yaffs2_fs_type};
    for (unsigned i = 0; i < 2; i++) {
        int err = register_filesystem(types[i]);
        if (err) {
            // Steps back over the types already registered. If the second fails, i goes from 1 to
            // 0 and types[0] is removed; if the first fails, the test is false at once and nothing
            // is removed.
            while (i-- > 0)
                unregister_filesystem(types[i]);
            return err;
        }
    }
    return 0;
}

device_initcall(init_yaffs_fs);
