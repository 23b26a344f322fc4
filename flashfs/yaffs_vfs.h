// The flash file system's side of the VFS: the per-mount context with its gross lock, the global
// context list, the mount options, the operation tables and the functions shared by the mount,
// inode, directory, file and attribute operations.
#pragma once

#include "flashfs/yaffs_core.h"
#include "platform/kernel/fs/fs.h"
#include "platform/kernel/list.h"
#include "platform/kernel/mutex.h"
#include "platform/kernel/sched.h"

#define YAFFS_MAGIC 0x5941ff53

struct mtd_info;
struct xattr_handler;
struct export_operations;
struct address_space_operations;

struct yaffs_options {
    int inband_tags;
    int skip_checkpoint_read;
    int skip_checkpoint_write;
    int no_cache;
    int tags_ecc_on;
    int tags_ecc_overridden;
    int lazy_loading_enabled;
    int lazy_loading_overridden;
    int empty_lost_and_found;
    int empty_lost_and_found_overridden;
    int disable_summary;
};

struct yaffs_linux_context {
    struct list_head context_list;
    struct yaffs_dev *dev;
    struct super_block *super;
    struct task_struct *bg_thread;
    int bg_running;
    struct mutex gross_lock;
    u8 *spare_buffer;
    struct list_head search_contexts;
    int mount_id;
    int dirty;
};

static inline struct yaffs_linux_context *yaffs_dev_to_lc(struct yaffs_dev *dev)
{
    return (struct yaffs_linux_context *)dev->os_context;
}

static inline struct yaffs_dev *yaffs_super_to_dev(struct super_block *sb)
{
    return (struct yaffs_dev *)sb->s_fs_info;
}

static inline struct yaffs_obj *yaffs_inode_to_obj(struct inode *inode)
{
    return (struct yaffs_obj *)inode->i_private;
}

static inline struct yaffs_dev *yaffs_inode_to_dev(struct inode *inode)
{
    return yaffs_super_to_dev(inode->i_sb);
}

// The error of a change the core could not make: -EIO while the flash refuses writes (a failing
// chip, or one whose power went); otherwise the device had no room, and the caller gives its own
// error for that.
static inline int yaffs_write_error(const struct yaffs_dev *dev, int no_room)
{
    return dev->last_write_failed ? -EIO : no_room;
}

extern "C" {
// Module parameters "yaffs.inband_tags", "yaffs.yaffs_auto_checkpoint", "yaffs.yaffs_bg_enable"
// (background threads work only while it is nonzero) and "yaffs.yaffs_gc_control" (what every
// mount's collection control answers).
extern unsigned int inband_tags;
extern unsigned int yaffs_auto_checkpoint;
extern unsigned int yaffs_bg_enable;
extern unsigned int yaffs_gc_control;
extern int yaffs_auto_select;

extern struct file_system_type yaffs_fs_type;
extern struct file_system_type yaffs2_fs_type;

int init_yaffs_fs(void);
}

// Mount and the super block.
extern struct mutex yaffs_context_lock;
extern struct list_head yaffs_context_list;
int yaffs_parse_options(struct yaffs_options *options, const char *options_str);
int yaffs_verify_mtd(struct mtd_info *mtd, int yaffs_version, int inband_tags);
struct super_block *yaffs_read_super(int yaffs_version, struct super_block *sb, void *data);
void yaffs_gross_lock(struct yaffs_dev *dev);
void yaffs_gross_unlock(struct yaffs_dev *dev);
void yaffs_touch_super(struct yaffs_dev *dev);
void yaffs_flush_super(struct super_block *sb, int do_checkpoint);
int yaffs_do_sync_fs(struct super_block *sb, int request_checkpoint);
void yaffs_put_mtd_device(struct mtd_info *mtd);
extern const struct super_operations yaffs_super_ops;

// The background thread of a writable mount. yaffs_bg_stop returns once the thread has ended.
int yaffs_bg_start(struct super_block *sb);
void yaffs_bg_stop(struct super_block *sb);
// 0, 1 or 2: how urgently the device needs erased blocks (0 while no thread runs).
int yaffs_bg_gc_urgency(struct yaffs_dev *dev);
unsigned yaffs_gc_control_callback(struct yaffs_dev *dev);

// /proc/yaffs: its creation, the listing, and writes (trace-mask edits and debug commands).
int yaffs_proc_init(void);
int yaffs_proc_show(struct seq_file *m, void *v);
ssize_t yaffs_proc_write(struct file *file, const char __user *buf, size_t count, loff_t *ppos);
int yaffs_proc_debug_write(const char *buf, int count);

// Inodes.
struct inode *yaffs_iget(struct super_block *sb, u32 ino);
struct inode *yaffs_get_inode(struct super_block *sb, int mode, int dev, struct yaffs_obj *obj);
void yaffs_fill_inode(struct inode *inode, struct yaffs_obj *obj);
void yaffs_evict_inode(struct inode *inode);
void yaffs_remove_obj_callback(struct yaffs_obj *obj);
ssize_t yaffs_listxattr(struct dentry *dentry, char *buff, size_t size);

extern const struct inode_operations yaffs_dir_inode_operations;
extern const struct inode_operations yaffs_symlink_inode_operations;
extern const struct inode_operations yaffs_file_inode_operations;
extern const struct file_operations yaffs_dir_operations;
extern const struct file_operations yaffs_file_operations;
extern const struct address_space_operations yaffs_file_address_operations;
extern const struct export_operations yaffs_export_ops;
extern const struct xattr_handler *yaffs_xattr_handlers[];

int yaffs_readdir(struct file *file, struct dir_context *ctx);
int yaffs_sync_object(struct file *file, loff_t start, loff_t end, int datasync);
int yaffs_setattr(struct dentry *dentry, struct iattr *attr);
