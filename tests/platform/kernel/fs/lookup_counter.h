// Counts the lookups that the VFS asks of one directory's file system: the directory inode's
// operations are swapped for a copy whose lookup counts and passes on. The flash file system sets
// the operations again when it refreshes a directory's inode after a create, so `arm` swaps them
// again (before each call that is to be counted there).
#pragma once

#include "platform/kernel/fs/fs.h"

struct lookup_counter {
    static inline u64 calls;
    static inline const struct inode_operations *real;
    struct inode *dir = nullptr;
    struct inode_operations ops = {};

    static struct dentry *counting(struct inode *d, struct dentry *dentry, unsigned flags)
    {
        calls++;
        return real->lookup(d, dentry, flags);
    }
    explicit lookup_counter(const char *path)
    {
        struct path p;
        if (kern_path(path, LOOKUP_FOLLOW, &p))
            return;
        dir = p.dentry->d_inode;
        ihold(dir);
        path_put(&p);
        real = dir->i_op;
        ops = *real;
        ops.lookup = counting;
        calls = 0;
        arm();
    }
    ~lookup_counter()
    {
        if (dir) {
            dir->i_op = real;
            iput(dir);
        }
    }
    lookup_counter(const lookup_counter &) = delete;
    lookup_counter &operator=(const lookup_counter &) = delete;
    void arm()
    {
        if (dir)
            dir->i_op = &ops;
    }
};
