// File handles of exported file systems: the handle layouts of inode number and generation, and
// the generic decoders over a file system's inode getter.
#pragma once

#include "platform/kernel/fs/fs.h"

#define FILEID_INO32_GEN 1
#define FILEID_INO32_GEN_PARENT 2

struct fid {
    union {
        struct {
            u32 ino;
            u32 gen;
            u32 parent_ino;
            u32 parent_gen;
        } i32;
        u32 raw[4];
    };
};

struct export_operations {
    int (*encode_fh)(struct inode *inode, u32 *fh, int *max_len, struct inode *parent);
    struct dentry *(*fh_to_dentry)(struct super_block *sb, struct fid *fid, int fh_len,
                                   int fh_type);
    struct dentry *(*fh_to_parent)(struct super_block *sb, struct fid *fid, int fh_len,
                                   int fh_type);
    struct dentry *(*get_parent)(struct dentry *child);
};

typedef struct inode *(*kx_get_inode_fn)(struct super_block *sb, u64 ino, u32 gen);

extern "C" {
struct dentry *generic_fh_to_dentry(struct super_block *sb, struct fid *fid, int fh_len,
                                    int fh_type, kx_get_inode_fn get_inode);
struct dentry *generic_fh_to_parent(struct super_block *sb, struct fid *fid, int fh_len,
                                    int fh_type, kx_get_inode_fn get_inode);
}
