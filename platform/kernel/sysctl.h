// Sysctl tables: named integer settings grouped in directories below /proc/sys. A table is
// registered at a path ("net/netfilter") for the kernel as a whole or for one network namespace;
// the files under /proc/sys show the initial namespace's tables, and every namespace's tables can
// be looked up by path (as a process inside that namespace would see them).
#pragma once

#include "platform/kernel/types.h"

struct ctl_table;
struct net;

// The buffer is kernel memory: a read fills up to *lenp bytes and sets *lenp to what it wrote, a
// write parses *lenp bytes. 0 or a negative errno.
typedef int proc_handler_t(struct ctl_table *ctl, int write, void *buffer, size_t *lenp, loff_t *ppos);

struct ctl_table {
    const char *procname; // NULL ends a table
    void *data;
    int maxlen;
    umode_t mode;
    struct ctl_table *child; // unused: directories come from the registration path
    proc_handler_t *proc_handler;
    void *extra1;
    void *extra2;
};

struct ctl_table_header;

extern "C" {
int proc_dointvec(struct ctl_table *table, int write, void *buffer, size_t *lenp, loff_t *ppos);
// Writes outside [*extra1, *extra2] (either bound optional) give -EINVAL.
int proc_dointvec_minmax(struct ctl_table *table, int write, void *buffer, size_t *lenp, loff_t *ppos);
int proc_douintvec(struct ctl_table *table, int write, void *buffer, size_t *lenp, loff_t *ppos);

// NULL when a name of the table is already registered at that path for the same owner, or
// without memory. The table must outlive its registration.
struct ctl_table_header *register_sysctl(const char *path, struct ctl_table *table);
struct ctl_table_header *register_net_sysctl(struct net *net, const char *path, struct ctl_table *table);
void unregister_sysctl_table(struct ctl_table_header *header);
void unregister_net_sysctl_table(struct ctl_table_header *header);
struct ctl_table *kx_sysctl_header_table(const struct ctl_table_header *header);

// Look-ups as seen from namespace `net` (NULL: the kernel-wide tables only): the entry at
// "dir/.../name", and whether a directory holds any entry.
struct ctl_table *kx_sysctl_find(struct net *net, const char *path);
bool kx_sysctl_dir_exists(struct net *net, const char *path);
// Reads an entry's value text into buf (NUL-terminated): its length or a negative errno.
int kx_sysctl_read(struct net *net, const char *path, char *buf, size_t size);
// Writes a value as a write of the /proc/sys file would: 0 or a negative errno (-EACCES for an
// entry without a write bit, as for the superuser too).
int kx_sysctl_write(struct net *net, const char *path, const char *value);
}
