// procfs: a tree of proc entries (files with proc_ops, sequential files, directories, symlinks)
// shown by every mount of "proc", normally at /proc.
#pragma once

#include "platform/kernel/fs/fs.h"

struct seq_file;
struct seq_operations;

struct poll_table_struct;

// Slots in the platform's order; poll is never called here.
struct proc_ops {
    int (*proc_open)(struct inode *, struct file *);
    ssize_t (*proc_read)(struct file *, char __user *, size_t, loff_t *);
    ssize_t (*proc_write)(struct file *, const char __user *, size_t, loff_t *);
    loff_t (*proc_lseek)(struct file *, loff_t, int);
    int (*proc_release)(struct inode *, struct file *);
    unsigned int (*proc_poll)(struct file *, struct poll_table_struct *);
    long (*proc_ioctl)(struct file *, unsigned int, unsigned long);
};

struct proc_dir_entry;
// Chooses the directory that a lookup or listing of `dir` really shows (per caller, for example
// per network namespace); NULL shows `dir` itself.
typedef struct proc_dir_entry *(*proc_redirect_fn)(struct proc_dir_entry *dir);

struct proc_dir_entry {
    int refcnt;
    bool removed;
    u32 low_ino;
    umode_t mode;
    u32 nlink;
    u32 uid;
    u32 gid;
    loff_t size;
    const struct proc_ops *proc_ops;
    const struct seq_operations *seq_ops;
    int (*single_show)(struct seq_file *, void *);
    unsigned int state_size;
    void *data;
    proc_redirect_fn redirect;
    struct proc_dir_entry *parent;
    struct proc_dir_entry *subdir;   // first child
    struct proc_dir_entry *next;     // next sibling
    char *link_target;               // symlinks
    u32 namelen;
    char name[];
};

extern "C" {
struct proc_dir_entry *proc_create(const char *name, umode_t mode, struct proc_dir_entry *parent,
                                   const struct proc_ops *proc_ops);
struct proc_dir_entry *proc_create_data(const char *name, umode_t mode,
                                        struct proc_dir_entry *parent,
                                        const struct proc_ops *proc_ops, void *data);
struct proc_dir_entry *proc_create_seq_private(const char *name, umode_t mode,
                                               struct proc_dir_entry *parent,
                                               const struct seq_operations *ops,
                                               unsigned int state_size, void *data);
struct proc_dir_entry *proc_create_single_data(const char *name, umode_t mode,
                                               struct proc_dir_entry *parent,
                                               int (*show)(struct seq_file *, void *), void *data);
struct proc_dir_entry *proc_mkdir(const char *name, struct proc_dir_entry *parent);
struct proc_dir_entry *proc_mkdir_data(const char *name, umode_t mode,
                                       struct proc_dir_entry *parent, void *data);
struct proc_dir_entry *proc_mkdir_mode(const char *name, umode_t mode,
                                       struct proc_dir_entry *parent);
struct proc_dir_entry *proc_symlink(const char *name, struct proc_dir_entry *parent,
                                    const char *dest);
void remove_proc_entry(const char *name, struct proc_dir_entry *parent);
int remove_proc_subtree(const char *name, struct proc_dir_entry *parent);
void proc_remove(struct proc_dir_entry *de);
void *PDE_DATA(const struct inode *inode);
struct proc_dir_entry *PDE(const struct inode *inode);
void *proc_get_parent_data(const struct inode *inode);
void proc_set_size(struct proc_dir_entry *de, loff_t size);
void proc_set_user(struct proc_dir_entry *de, u32 uid, u32 gid);

// A directory that belongs to no parent (for example one network namespace's "net"): shown only
// through a redirect, removed with proc_remove.
struct proc_dir_entry *proc_mkdir_detached(const char *name, umode_t mode, void *data);
void proc_set_redirect(struct proc_dir_entry *dir, proc_redirect_fn fn);
// /proc/net: a plain directory until the network stack sets a redirect on it.
struct proc_dir_entry *proc_net_entry(void);
}

static inline struct proc_dir_entry *proc_create_seq_data(const char *name, umode_t mode,
                                                          struct proc_dir_entry *parent,
                                                          const struct seq_operations *ops,
                                                          void *data)
{
    return proc_create_seq_private(name, mode, parent, ops, 0, data);
}
static inline struct proc_dir_entry *proc_create_seq(const char *name, umode_t mode,
                                                     struct proc_dir_entry *parent,
                                                     const struct seq_operations *ops)
{
    return proc_create_seq_private(name, mode, parent, ops, 0, nullptr);
}
static inline struct proc_dir_entry *proc_create_single(const char *name, umode_t mode,
                                                        struct proc_dir_entry *parent,
                                                        int (*show)(struct seq_file *, void *))
{
    return proc_create_single_data(name, mode, parent, show, nullptr);
}
