// Sysctl tables: a list of registered tables with their path and owner, integer handlers, and the
// files of the kernel-wide and initial-namespace tables below /proc/sys.
#include "platform/kernel/sysctl.h"

#include <cstdio>
#include <cstring>

#include "platform/kernel/errno.h"
#include "platform/kernel/export.h"
#include "platform/kernel/fs/fs.h"
#include "platform/kernel/fs/proc_fs.h"
#include "platform/kernel/kstrtox.h"
#include "platform/kernel/list.h"
#include "platform/kernel/mutex.h"
#include "platform/kernel/slab.h"
#include "platform/kernel/uaccess.h"

extern "C" struct net init_net;

struct ctl_table_header {
    struct list_head list;
    char *path;
    struct ctl_table *table;
    struct net *net;                // NULL for kernel-wide tables
    struct proc_dir_entry *dir;     // where its files are, when it has files
};

namespace {

DEFINE_MUTEX(sysctl_mutex);
LIST_HEAD(headers);
struct proc_dir_entry *sys_root;

// Longest value text of one entry (a table of a few integers).
constexpr size_t VALUE_MAX = 256;

struct proc_dir_entry *child_of(struct proc_dir_entry *dir, const char *name, size_t len)
{
    for (struct proc_dir_entry *c = dir->subdir; c; c = c->next)
        if (c->namelen == len && !memcmp(c->name, name, len) && !c->removed)
            return c;
    return nullptr;
}

// /proc/sys/<path>, made as needed.
struct proc_dir_entry *make_dirs(const char *path)
{
    if (!sys_root) {
        sys_root = proc_mkdir("sys", nullptr);
        if (!sys_root)
            return nullptr;
    }
    struct proc_dir_entry *dir = sys_root;
    char part[64];
    for (const char *p = path; *p;) {
        const char *slash = strchr(p, '/');
        size_t len = slash ? (size_t)(slash - p) : strlen(p);
        if (len == 0 || len >= sizeof(part))
            return nullptr;
        struct proc_dir_entry *c = child_of(dir, p, len);
        if (!c) {
            memcpy(part, p, len);
            part[len] = '\0';
            c = proc_mkdir(part, dir);
            if (!c)
                return nullptr;
        }
        dir = c;
        p += len + (slash ? 1 : 0);
    }
    return dir;
}

// Removes the directories that no file or directory holds any more, up to /proc/sys.
void prune_dirs(struct proc_dir_entry *dir)
{
    while (dir && dir != sys_root) {
        for (struct proc_dir_entry *c = dir->subdir; c; c = c->next)
            if (!c->removed)
                return;
        struct proc_dir_entry *parent = dir->parent;
        remove_proc_entry(dir->name, parent);
        dir = parent;
    }
}

int run_handler(struct ctl_table *t, int write, char *buf, size_t *len)
{
    if (!t->proc_handler)
        return -EINVAL;
    loff_t pos = 0;
    return t->proc_handler(t, write, buf, len, &pos);
}

ssize_t sysctl_file_read(struct file *file, char __user *ubuf, size_t count, loff_t *ppos)
{
    auto *t = static_cast<struct ctl_table *>(PDE_DATA(file_inode(file)));
    if (!(t->mode & 0444))
        return -EACCES;
    char buf[VALUE_MAX];
    size_t len = sizeof(buf) - 1;
    int err = run_handler(t, 0, buf, &len);
    if (err)
        return err;
    return simple_read_from_buffer(ubuf, count, ppos, buf, len);
}

ssize_t sysctl_file_write(struct file *file, const char __user *ubuf, size_t count, loff_t *ppos)
{
    auto *t = static_cast<struct ctl_table *>(PDE_DATA(file_inode(file)));
    if (!(t->mode & 0222))
        return -EACCES;
    if (*ppos != 0)
        return -EINVAL;
    char buf[VALUE_MAX];
    if (count >= sizeof(buf))
        return -EINVAL;
    if (copy_from_user(buf, ubuf, count))
        return -EFAULT;
    buf[count] = '\0';
    size_t len = count;
    int err = run_handler(t, 1, buf, &len);
    if (err)
        return err;
    *ppos += (loff_t)count;
    return (ssize_t)count;
}

const struct proc_ops sysctl_file_ops = {
    .proc_open = nullptr,
    .proc_read = sysctl_file_read,
    .proc_write = sysctl_file_write,
    .proc_lseek = nullptr,
    .proc_release = nullptr,
    .proc_poll = nullptr,
    .proc_ioctl = nullptr,
};

bool same_owner(const struct ctl_table_header *h, struct net *net) { return h->net == net; }

struct ctl_table *find_in(struct ctl_table_header *h, const char *path)
{
    size_t plen = strlen(h->path);
    if (strncmp(path, h->path, plen) || path[plen] != '/')
        return nullptr;
    for (struct ctl_table *t = h->table; t->procname; t++)
        if (!strcmp(t->procname, path + plen + 1))
            return t;
    return nullptr;
}

struct ctl_table_header *do_register(struct net *net, const char *path, struct ctl_table *table)
{
    mutex_lock(&sysctl_mutex);
    struct ctl_table_header *h;
    char full[128];
    list_for_each_entry(h, &headers, list) {
        if (!same_owner(h, net))
            continue;
        for (struct ctl_table *t = table; t->procname; t++) {
            snprintf(full, sizeof(full), "%s/%s", path, t->procname);
            if (find_in(h, full)) {
                mutex_unlock(&sysctl_mutex);
                return nullptr;
            }
        }
    }
    h = static_cast<struct ctl_table_header *>(kzalloc(sizeof(*h), GFP_KERNEL));
    char *copy = kstrdup(path, GFP_KERNEL);
    if (!h || !copy) {
        kfree(h);
        kfree(copy);
        mutex_unlock(&sysctl_mutex);
        return nullptr;
    }
    h->path = copy;
    h->table = table;
    h->net = net;
    if (!net || net == &init_net) {
        h->dir = make_dirs(path);
        if (h->dir)
            for (struct ctl_table *t = table; t->procname; t++)
                proc_create_data(t->procname, (umode_t)(S_IFREG | t->mode), h->dir, &sysctl_file_ops, t);
    }
    list_add_tail(&h->list, &headers);
    mutex_unlock(&sysctl_mutex);
    return h;
}

} // namespace

extern "C" {

struct ctl_table_header *register_sysctl(const char *path, struct ctl_table *table)
{
    return do_register(nullptr, path, table);
}

struct ctl_table_header *register_net_sysctl(struct net *net, const char *path, struct ctl_table *table)
{
    return do_register(net, path, table);
}

void unregister_sysctl_table(struct ctl_table_header *h)
{
    if (!h)
        return;
    mutex_lock(&sysctl_mutex);
    list_del(&h->list);
    if (h->dir) {
        for (struct ctl_table *t = h->table; t->procname; t++)
            remove_proc_entry(t->procname, h->dir);
        prune_dirs(h->dir);
    }
    mutex_unlock(&sysctl_mutex);
    kfree(h->path);
    kfree(h);
}

void unregister_net_sysctl_table(struct ctl_table_header *h) { unregister_sysctl_table(h); }

struct ctl_table *kx_sysctl_header_table(const struct ctl_table_header *h) { return h ? h->table : nullptr; }

struct ctl_table *kx_sysctl_find(struct net *net, const char *path)
{
    mutex_lock(&sysctl_mutex);
    struct ctl_table_header *h;
    struct ctl_table *found = nullptr;
    list_for_each_entry(h, &headers, list) {
        if (h->net && h->net != net)
            continue;
        found = find_in(h, path);
        if (found)
            break;
    }
    mutex_unlock(&sysctl_mutex);
    return found;
}

bool kx_sysctl_dir_exists(struct net *net, const char *path)
{
    size_t len = strlen(path);
    mutex_lock(&sysctl_mutex);
    struct ctl_table_header *h;
    bool found = false;
    list_for_each_entry(h, &headers, list) {
        if (h->net && h->net != net)
            continue;
        if (!strncmp(h->path, path, len) && (h->path[len] == '\0' || h->path[len] == '/')) {
            found = true;
            break;
        }
    }
    mutex_unlock(&sysctl_mutex);
    return found;
}

int kx_sysctl_read(struct net *net, const char *path, char *buf, size_t size)
{
    struct ctl_table *t = kx_sysctl_find(net, path);
    if (!t)
        return -ENOENT;
    if (size == 0)
        return -EINVAL;
    size_t len = size - 1;
    int err = run_handler(t, 0, buf, &len);
    if (err)
        return err;
    buf[len] = '\0';
    return (int)len;
}

int kx_sysctl_write(struct net *net, const char *path, const char *value)
{
    struct ctl_table *t = kx_sysctl_find(net, path);
    if (!t)
        return -ENOENT;
    if (!(t->mode & 0222))
        return -EACCES;
    char buf[VALUE_MAX];
    size_t len = strlen(value);
    if (len >= sizeof(buf))
        return -EINVAL;
    memcpy(buf, value, len + 1);
    return run_handler(t, 1, buf, &len);
}

} // extern "C"

namespace {

// One integer per int of the entry's data, tab-separated, ending in a newline.
int do_int_vec(struct ctl_table *t, int write, char *buf, size_t *lenp, bool is_unsigned, bool minmax)
{
    if (!t->data || t->maxlen < (int)sizeof(int))
        return -EINVAL;
    int n = t->maxlen / (int)sizeof(int);
    int *vals = static_cast<int *>(t->data);
    if (!write) {
        size_t off = 0;
        for (int i = 0; i < n && off < *lenp; i++) {
            int w = is_unsigned ? snprintf(buf + off, *lenp - off, "%s%u", i ? "\t" : "", (unsigned)vals[i])
                                : snprintf(buf + off, *lenp - off, "%s%d", i ? "\t" : "", vals[i]);
            off += (size_t)w;
        }
        if (off < *lenp)
            buf[off++] = '\n';
        *lenp = off > *lenp ? *lenp : off;
        return 0;
    }
    int parsed[8];
    if (n > 8)
        n = 8;
    int count = 0;
    char *p = buf;
    p[*lenp] = '\0';
    while (*p && count < n) {
        while (*p == ' ' || *p == '\t' || *p == '\n')
            p++;
        if (!*p)
            break;
        char *end = p;
        while (*end && *end != ' ' && *end != '\t' && *end != '\n')
            end++;
        char save = *end;
        *end = '\0';
        int err;
        if (is_unsigned) {
            u32 v;
            err = kstrtou32(p, 0, &v);
            parsed[count] = (int)v;
        } else {
            err = kstrtoint(p, 0, &parsed[count]);
        }
        *end = save;
        if (err)
            return -EINVAL;
        if (minmax && ((t->extra1 && parsed[count] < *static_cast<int *>(t->extra1)) ||
                       (t->extra2 && parsed[count] > *static_cast<int *>(t->extra2))))
            return -EINVAL;
        count++;
        p = end;
    }
    if (!count)
        return -EINVAL;
    for (int i = 0; i < count; i++)
        vals[i] = parsed[i];
    return 0;
}

} // namespace

extern "C" {
int proc_dointvec(struct ctl_table *t, int write, void *buffer, size_t *lenp, loff_t *)
{
    return do_int_vec(t, write, static_cast<char *>(buffer), lenp, false, false);
}
int proc_dointvec_minmax(struct ctl_table *t, int write, void *buffer, size_t *lenp, loff_t *)
{
    return do_int_vec(t, write, static_cast<char *>(buffer), lenp, false, true);
}
int proc_douintvec(struct ctl_table *t, int write, void *buffer, size_t *lenp, loff_t *)
{
    return do_int_vec(t, write, static_cast<char *>(buffer), lenp, true, false);
}
}

EXPORT_SYMBOL(proc_dointvec);
EXPORT_SYMBOL(proc_dointvec_minmax);
EXPORT_SYMBOL(proc_douintvec);
EXPORT_SYMBOL(register_sysctl);
EXPORT_SYMBOL(register_net_sysctl);
EXPORT_SYMBOL(unregister_sysctl_table);
EXPORT_SYMBOL(unregister_net_sysctl_table);
EXPORT_SYMBOL(kx_sysctl_find);
EXPORT_SYMBOL(kx_sysctl_read);
EXPORT_SYMBOL(kx_sysctl_write);
EXPORT_SYMBOL(kx_sysctl_dir_exists);
