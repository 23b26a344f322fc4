// procfs: the proc entry tree and the "proc" file system that shows it. Dentries of proc are never
// cached, so a removed entry disappears from the next lookup; files still open on it get -EIO.
#include "platform/kernel/fs/proc_fs.h"

#include <cstring>
#include <mutex>

#include "platform/kernel/export.h"
#include "platform/kernel/fs/internal.h"
#include "platform/kernel/fs/list_cursor.h"
#include "platform/kernel/fs/seq_file.h"
#include "platform/kernel/printk.h"
#include "platform/kernel/slab.h"

#define PROC_SUPER_MAGIC 0x9fa0u
#define PROC_DYNAMIC_FIRST 0xf0000000u

namespace {

// Guards the entry tree, the reference counts and next_low_ino. It is recursive because the
// functions nest: proc_create_seq_private holds it across proc_create_data, and pde_get and
// pde_put take it again under their callers.
std::recursive_mutex proc_lock;
typedef std::lock_guard<std::recursive_mutex> proc_guard;

// Dynamic numbers start far above the root's fixed 1. Removing an entry does not hand its number
// back.
u32 next_low_ino = PROC_DYNAMIC_FIRST;

// Built on first use and shared by every proc mount. The 6 extra bytes hold "/proc" and its
// terminator. The root is its own parent, which proc_remove checks for before it tries to unlink
// an entry.
struct proc_dir_entry *root()
{
    static struct proc_dir_entry *r;
    if (!r) {
        r = (struct proc_dir_entry *)kzalloc(sizeof(*r) + 6, GFP_KERNEL);
        r->refcnt = 1;
        r->low_ino = 1;
        r->mode = S_IFDIR | S_IRUGO | S_IXUGO;
        r->nlink = 2;
        r->namelen = 5;
        memcpy(r->name, "/proc", 6);
        r->parent = r;
    }
    return r;
}

struct proc_dir_entry *proc_net;

void pde_get(struct proc_dir_entry *de)
{
    proc_guard g(proc_lock);
    de->refcnt++;
}

// The tree holds one reference and each inode made by proc_get_inode holds another. An entry
// removed while a file is open therefore stays allocated until proc_evict_inode drops the last
// one.
void pde_put(struct proc_dir_entry *de)
{
    proc_guard g(proc_lock);
    if (--de->refcnt > 0)
        return;
    kfree(de->link_target);
    kfree(de);
}

// Follows a single redirect; a redirect set on the returned directory is not followed in turn.
struct proc_dir_entry *resolve_dir(struct proc_dir_entry *dir)
{
    if (dir->redirect) {
        struct proc_dir_entry *r = dir->redirect(dir);
        if (r)
            return r;
    }
    return dir;
}

// Compares by length because xlate_name passes a component that ends at a slash, not at a
// terminator: for "net/dev" it looks up 3 bytes, "net". The caller holds proc_lock.
struct proc_dir_entry *find_child(struct proc_dir_entry *dir, const char *name, size_t len)
{
    for (struct proc_dir_entry *c = dir->subdir; c; c = c->next)
        if (c->namelen == len && !memcmp(c->name, name, len))
            return c;
    return nullptr;
}

// "a/b/c" below `*parent`: the parent becomes a/b and the result is "c"; NULL if a/b is missing.
const char *xlate_name(const char *name, struct proc_dir_entry **parent)
{
    struct proc_dir_entry *de = *parent ? *parent : root();
    const char *cp = name;
    const char *slash;
    // For "a/b/c" the loop steps to a, then b, and leaves cp at "c". Each level goes through
    // resolve_dir, so a path below a redirected directory lands where the caller would see it. A
    // leading slash makes an empty component, which matches no entry and gives NULL. `*parent` is
    // written only on success.
    while ((slash = strchr(cp, '/'))) {
        de = find_child(resolve_dir(de), cp, (size_t)(slash - cp));
        if (!de)
            return nullptr;
        cp = slash + 1;
    }
    *parent = de;
    return cp;
}

// Makes an unlinked entry with one reference, which becomes the tree's. `parent` may move down to
// the directory named in a path, so the caller must pass the updated value to proc_register.
// Fields set between the two calls are in place before the entry can be found.
struct proc_dir_entry *proc_alloc(struct proc_dir_entry **parent, const char *name, umode_t mode,
                                  u32 nlink)
{
    const char *fn = xlate_name(name, parent);
    // Rejects a missing parent directory, an empty last component (as in "a/") and names over
    // NAME_MAX. The limit also bounds the copy in proc_tree::fill.
    if (!fn || !*fn || strlen(fn) > NAME_MAX) {
        printk(KERN_WARNING "name len %u\n", fn ? (unsigned)strlen(fn) : 0u);
        return nullptr;
    }
    size_t len = strlen(fn);
    struct proc_dir_entry *de =
        (struct proc_dir_entry *)kzalloc(sizeof(*de) + len + 1, GFP_KERNEL);
    if (!de)
        return nullptr;
    memcpy(de->name, fn, len + 1);
    de->namelen = (u32)len;
    de->mode = mode;
    de->nlink = nlink;
    de->refcnt = 1;
    return de;
}

// Links `dp` into the directory that the caller's redirect selects, and that directory becomes its
// parent. On a duplicate name the entry is freed and NULL returned, so the caller must not touch
// `dp` afterwards.
struct proc_dir_entry *proc_register(struct proc_dir_entry *dir, struct proc_dir_entry *dp)
{
    dir = resolve_dir(dir);
    if (find_child(dir, dp->name, dp->namelen)) {
        printk(KERN_WARNING "proc_dir_entry '%s/%s' already registered\n", dir->name, dp->name);
        kfree(dp);
        return nullptr;
    }
    dp->low_ino = next_low_ino++;
    dp->parent = dir;
    // Appended, so that listings come in creation order.
    struct proc_dir_entry **p = &dir->subdir;
    while (*p)
        p = &(*p)->next;
    *p = dp;
    // A subdirectory counts as a link to its parent through "..": a directory starts at 2 and has
    // 5 with three subdirectories. unlink_entry takes the link back.
    if (S_ISDIR(dp->mode))
        dir->nlink++;
    return dp;
}

// Only takes the entry off its parent's list. The tree's reference stays with the caller, who
// still has to set `removed` and call pde_put.
void unlink_entry(struct proc_dir_entry *de)
{
    struct proc_dir_entry *parent = de->parent;
    for (struct proc_dir_entry **p = &parent->subdir; *p; p = &(*p)->next)
        if (*p == de) {
            *p = de->next;
            break;
        }
    de->next = nullptr;
    if (S_ISDIR(de->mode) && parent->nlink)
        parent->nlink--;
}

// `de` must already be off its parent's list. Each child is unlinked before the recursion, so the
// loop always sees a new first child and ends when none is left. `removed` is set before the put
// because the put may free the entry, while inodes that still hold it need to see the flag.
void remove_tree(struct proc_dir_entry *de)
{
    while (struct proc_dir_entry *c = de->subdir) {
        unlink_entry(c);
        remove_tree(c);
    }
    de->removed = true;
    pde_put(de);
}

// --- the "proc" file system ---

extern const struct inode_operations proc_dir_inode_operations;
extern const struct file_operations proc_dir_operations;
extern const struct file_operations proc_reg_file_ops;
extern const struct inode_operations proc_link_inode_operations;
extern const struct inode_operations proc_file_inode_operations;

// Copies the entry's attributes into a new inode, which keeps its own reference to the entry in
// i_private until proc_evict_inode.
struct inode *proc_get_inode(struct super_block *sb, struct proc_dir_entry *de)
{
    struct inode *inode = new_inode(sb);
    if (!inode)
        return nullptr;
    pde_get(de);
    inode->i_private = de;
    inode->i_ino = de->low_ino;
    inode->i_mode = de->mode;
    inode->i_uid = de->uid;
    inode->i_gid = de->gid;
    inode->i_size = de->size;
    inode->i_atime = inode->i_mtime = inode->i_ctime = current_time(inode);
    set_nlink(inode, de->nlink);
    if (S_ISDIR(de->mode)) {
        inode->i_op = &proc_dir_inode_operations;
        inode->i_fop = &proc_dir_operations;
    } else if (S_ISLNK(de->mode)) {
        inode->i_op = &proc_link_inode_operations;
    } else {
        inode->i_op = &proc_file_inode_operations;
        inode->i_fop = &proc_reg_file_ops;
    }
    return inode;
}

// A miss returns -ENOENT and adds no negative dentry, so an entry created later is found by the
// next lookup.
struct dentry *proc_lookup(struct inode *dir, struct dentry *dentry, unsigned int)
{
    struct proc_dir_entry *de;
    {
        proc_guard g(proc_lock);
        struct proc_dir_entry *pd = resolve_dir(PDE(dir));
        // A removed directory shows nothing, even if remove_proc_entry left children on its list.
        de = pd->removed ? nullptr : find_child(pd, dentry->d_name.name, dentry->d_name.len);
        if (!de)
            return (struct dentry *)ERR_PTR(-ENOENT);
        // Keeps the entry alive once the lock is released. proc_get_inode takes the inode's own
        // reference, after which this one is dropped.
        pde_get(de);
    }
    struct inode *inode = proc_get_inode(dir->i_sb, de);
    pde_put(de);
    if (!inode)
        return (struct dentry *)ERR_PTR(-ENOMEM);
    d_add(dentry, inode);
    return nullptr;
}

// A proc directory as the listing walks it: the entry list of the directory that the caller sees.
struct proc_tree {
    typedef struct proc_dir_entry node;
    struct guard {
        proc_guard g{proc_lock};
    };
    // Asks the redirect again on each call, so the listing follows the view of whoever is reading.
    static node *dir(struct file *file) { return resolve_dir(PDE(file_inode(file))); }
    static node *first(struct file *file)
    {
        node *pd = dir(file);
        return pd->removed ? nullptr : pd->subdir;
    }
    static node *next(node *n) { return n->next; }
    // An entry the listing stopped at is unusable when it was removed, or when the redirect now
    // selects another directory and its `next` would lead through the wrong list.
    static bool gone(node *n, struct file *file) { return n->removed || n->parent != dir(file); }
    static void get(node *n) { pde_get(n); }
    static void put(node *n) { pde_put(n); }
    static void fill(node *n, char *name, u64 *ino, unsigned *type)
    {
        // Copies the terminator too, so `name` needs room for namelen + 1 bytes.
        memcpy(name, n->name, n->namelen + 1);
        *ino = n->low_ino;
        *type = fs_umode_to_dtype(n->mode);
    }
};

int proc_getattr(const struct path *path, struct kstat *stat, u32, unsigned int)
{
    struct inode *inode = d_inode(path->dentry);
    struct proc_dir_entry *de = PDE(inode);
    {
        proc_guard g(proc_lock);
        // The inode's link count dates from the lookup. Reading it again gives the current number
        // of subdirectories, counted in the directory the caller really sees.
        if (S_ISDIR(de->mode))
            set_nlink(inode, resolve_dir(de)->nlink);
        inode->i_size = de->size;
    }
    generic_fillattr(inode, stat);
    return 0;
}

// Checks the change, applies it to the inode, then stores it in the entry. Without the last step a
// chmod would be lost, because the next lookup builds a new inode from the entry.
int proc_notify_change(struct dentry *dentry, struct iattr *attr)
{
    struct inode *inode = d_inode(dentry);
    int err = setattr_prepare(dentry, attr);
    if (err)
        return err;
    setattr_copy(inode, attr);
    struct proc_dir_entry *de = PDE(inode);
    proc_guard g(proc_lock);
    de->uid = inode->i_uid;
    de->gid = inode->i_gid;
    de->mode = inode->i_mode;
    return 0;
}

// Returns the entry's own string, not a copy; it stays valid because the inode holds a reference
// to the entry.
const char *proc_get_link(struct dentry *, struct inode *inode, struct delayed_call *)
{
    struct proc_dir_entry *de = PDE(inode);
    return de->removed ? (const char *)ERR_PTR(-ENOENT) : de->link_target;
}

// Sets `*out` even when the entry is removed. The lock covers only the test and is released before
// the caller runs a handler; the entry's memory is held by the open file's inode.
bool pde_live(struct file *file, struct proc_dir_entry **out)
{
    struct proc_dir_entry *de = PDE(file_inode(file));
    proc_guard g(proc_lock);
    *out = de;
    return !de->removed;
}

int proc_reg_open(struct inode *inode, struct file *file)
{
    struct proc_dir_entry *de = PDE(inode);
    if (de->removed)
        return -ENOENT;
    // A file that takes no writes refuses an open for writing, whoever asks, rather than failing
    // each write later. The mode bits are the permission check's: a caller that may override them
    // writes a read-only file that has a write handler.
    if ((file->f_mode & FMODE_WRITE) && (!de->proc_ops || !de->proc_ops->proc_write))
        return -EACCES;
    // An entry without an open handler opens successfully and keeps no state.
    if (de->proc_ops && de->proc_ops->proc_open)
        return de->proc_ops->proc_open(inode, file);
    return 0;
}

// Gives -EIO both for a removed entry and for one that has no read handler.
ssize_t proc_reg_read(struct file *file, char __user *buf, size_t count, loff_t *ppos)
{
    struct proc_dir_entry *de;
    if (!pde_live(file, &de) || !de->proc_ops || !de->proc_ops->proc_read)
        return -EIO;
    return de->proc_ops->proc_read(file, buf, count, ppos);
}

ssize_t proc_reg_write(struct file *file, const char __user *buf, size_t count, loff_t *ppos)
{
    struct proc_dir_entry *de;
    if (!pde_live(file, &de) || !de->proc_ops || !de->proc_ops->proc_write)
        return -EIO;
    return de->proc_ops->proc_write(file, buf, count, ppos);
}

loff_t proc_reg_llseek(struct file *file, loff_t offset, int whence)
{
    struct proc_dir_entry *de;
    if (!pde_live(file, &de))
        return -EIO;
    if (de->proc_ops && de->proc_ops->proc_lseek)
        return de->proc_ops->proc_lseek(file, offset, whence);
    return default_llseek(file, offset, whence);
}

long proc_reg_ioctl(struct file *file, unsigned int cmd, unsigned long arg)
{
    struct proc_dir_entry *de;
    if (!pde_live(file, &de))
        return -EIO;
    if (!de->proc_ops || !de->proc_ops->proc_ioctl)
        return -ENOTTY;
    return de->proc_ops->proc_ioctl(file, cmd, arg);
}

// Does not test `removed`: whatever proc_open allocated has to be freed even when the entry went
// away while the file was open.
int proc_reg_release(struct inode *inode, struct file *file)
{
    struct proc_dir_entry *de = PDE(inode);
    if (de->proc_ops && de->proc_ops->proc_release)
        return de->proc_ops->proc_release(inode, file);
    return 0;
}

// Operations of entries made by proc_create_seq* and proc_create_single*.
int proc_seq_open(struct inode *inode, struct file *file)
{
    struct proc_dir_entry *de = PDE(inode);
    // A nonzero state_size asks for private iterator state of that many bytes. proc_seq_release
    // makes the same test, so open and release have to stay paired: seq_open_private with
    // seq_release_private, seq_open with seq_release.
    if (de->state_size)
        return seq_open_private(file, de->seq_ops, (int)de->state_size);
    return seq_open(file, de->seq_ops);
}

int proc_seq_release(struct inode *inode, struct file *file)
{
    struct proc_dir_entry *de = PDE(inode);
    if (de->state_size)
        return seq_release_private(inode, file);
    return seq_release(inode, file);
}

// The entry's `data` becomes the seq_file's private pointer, which is where the show function
// finds it.
int proc_single_open(struct inode *inode, struct file *file)
{
    struct proc_dir_entry *de = PDE(inode);
    return single_open(file, de->single_show, de->data);
}

// These tables have no proc_write, so proc_reg_open refuses to open sequential and single entries
// for writing, whatever their mode bits.
const struct proc_ops proc_seq_ops = {
    .proc_open = proc_seq_open,
    .proc_read = seq_read,
    .proc_lseek = seq_lseek,
    .proc_release = proc_seq_release,
};

const struct proc_ops proc_single_ops = {
    .proc_open = proc_single_open,
    .proc_read = seq_read,
    .proc_lseek = seq_lseek,
    .proc_release = single_release,
};

// The one table for all regular proc files. Each function finds the entry through the inode and
// forwards to its proc_ops, which is where the test for removal is made.
const struct file_operations proc_reg_file_ops = {
    .llseek = proc_reg_llseek,
    .read = proc_reg_read,
    .write = proc_reg_write,
    .unlocked_ioctl = proc_reg_ioctl,
    .open = proc_reg_open,
    .release = proc_reg_release,
};

// Listing and release must use the same proc_tree instantiation, since both work on the same
// per-file listing state.
const struct file_operations proc_dir_operations = {
    .llseek = generic_file_llseek,
    .read = generic_read_dir,
    .iterate_shared = kx_list_readdir<proc_tree>,
    .release = kx_list_release<proc_tree>,
};

const struct inode_operations proc_dir_inode_operations = {
    .lookup = proc_lookup,
    .setattr = proc_notify_change,
    .getattr = proc_getattr,
};

const struct inode_operations proc_file_inode_operations = {
    .setattr = proc_notify_change,
    .getattr = proc_getattr,
};

const struct inode_operations proc_link_inode_operations = {
    .get_link = proc_get_link,
};

// Drops the reference taken in proc_get_inode. For an entry already removed from the tree this may
// be the last one and free it.
void proc_evict_inode(struct inode *inode)
{
    clear_inode(inode);
    if (inode->i_private)
        pde_put((struct proc_dir_entry *)inode->i_private);
    inode->i_private = nullptr;
}

// Returning 0 makes the path walk discard the dentry and look the name up again. This matters for
// dentries that an open file or a working directory still keeps in use after the entry was
// removed.
int proc_revalidate(struct dentry *dentry, unsigned int)
{
    struct inode *inode = dentry->d_inode;
    if (!inode)
        return 0;
    proc_guard g(proc_lock);
    return !PDE(inode)->removed;
}

const struct dentry_operations proc_dentry_ops = {
    .d_revalidate = proc_revalidate,
    .d_delete = always_delete_dentry,
};

const struct super_operations proc_sops = {
    .evict_inode = proc_evict_inode,
    .statfs = simple_statfs,
};

// Every mount gets its own super block and root inode, but all of them point at the same root()
// entry and so show one tree.
int proc_fill_super(struct super_block *s, void *, int)
{
    s->s_magic = PROC_SUPER_MAGIC;
    s->s_op = &proc_sops;
    s->s_d_op = &proc_dentry_ops;
    s->s_time_gran = 1;
    struct inode *inode = proc_get_inode(s, root());
    s->s_root = d_make_root(inode);
    return s->s_root ? 0 : -ENOMEM;
}

struct dentry *proc_mount(struct file_system_type *fs_type, int flags, const char *, void *data)
{
    return mount_nodev(fs_type, flags, data, proc_fill_super);
}

struct file_system_type proc_fs_type = {
    .name = "proc",
    .mount = proc_mount,
    .kill_sb = kill_anon_super,
};

} // namespace

// Creates "net" at start-up so that the directory exists before a redirect is set on it.
void proc_root_init()
{
    register_filesystem(&proc_fs_type);
    proc_net_entry();
}

extern "C" {

// Valid only for inodes made by proc_get_inode, and only until proc_evict_inode clears the
// pointer.
struct proc_dir_entry *PDE(const struct inode *inode)
{
    return (struct proc_dir_entry *)inode->i_private;
}

void *PDE_DATA(const struct inode *inode) { return PDE(inode)->data; }

void *proc_get_parent_data(const struct inode *inode)
{
    return PDE(inode)->parent->data;
}

// Existing inodes pick the new size up at the next proc_getattr.
void proc_set_size(struct proc_dir_entry *de, loff_t size) { de->size = size; }

// Reaches only inodes created later: proc_getattr refreshes the size and the link count but not
// the owner.
void proc_set_user(struct proc_dir_entry *de, u32 uid, u32 gid)
{
    de->uid = uid;
    de->gid = gid;
}

struct proc_dir_entry *proc_create_data(const char *name, umode_t mode,
                                        struct proc_dir_entry *parent,
                                        const struct proc_ops *proc_ops, void *data)
{
    // Fills in whichever part of the mode is missing: 0 becomes a regular file with 0444, and 0600
    // a regular file that keeps 0600. Any other file type is refused with NULL.
    if ((mode & S_IFMT) == 0)
        mode |= S_IFREG;
    if ((mode & S_IALLUGO) == 0)
        mode |= S_IRUGO;
    if (!S_ISREG(mode))
        return nullptr;
    // Held from the path walk to the registration, so the parent that was found can't be removed
    // in between.
    proc_guard g(proc_lock);
    struct proc_dir_entry *p = proc_alloc(&parent, name, mode, 1);
    if (!p)
        return nullptr;
    p->proc_ops = proc_ops;
    p->data = data;
    return proc_register(parent, p);
}

struct proc_dir_entry *proc_create(const char *name, umode_t mode, struct proc_dir_entry *parent,
                                   const struct proc_ops *proc_ops)
{
    return proc_create_data(name, mode, parent, proc_ops, nullptr);
}

struct proc_dir_entry *proc_create_seq_private(const char *name, umode_t mode,
                                               struct proc_dir_entry *parent,
                                               const struct seq_operations *ops,
                                               unsigned int state_size, void *data)
{
    // proc_create_data already makes the entry visible. Holding the lock across it keeps a lookup
    // from finding the entry before seq_ops and state_size are set; proc_create_single_data does
    // the same for single_show.
    proc_guard g(proc_lock);
    struct proc_dir_entry *p = proc_create_data(name, mode, parent, &proc_seq_ops, data);
    if (p) {
        p->seq_ops = ops;
        p->state_size = state_size;
    }
    return p;
}

struct proc_dir_entry *proc_create_single_data(const char *name, umode_t mode,
                                               struct proc_dir_entry *parent,
                                               int (*show)(struct seq_file *, void *), void *data)
{
    proc_guard g(proc_lock);
    struct proc_dir_entry *p = proc_create_data(name, mode, parent, &proc_single_ops, data);
    if (p)
        p->single_show = show;
    return p;
}

struct proc_dir_entry *proc_mkdir_data(const char *name, umode_t mode,
                                       struct proc_dir_entry *parent, void *data)
{
    // Mode 0 means 0555, readable and searchable by everyone. proc_mkdir relies on this.
    if (mode == 0)
        mode = S_IRUGO | S_IXUGO;
    proc_guard g(proc_lock);
    struct proc_dir_entry *ent = proc_alloc(&parent, name, S_IFDIR | mode, 2);
    if (!ent)
        return nullptr;
    ent->data = data;
    return proc_register(parent, ent);
}

struct proc_dir_entry *proc_mkdir_mode(const char *name, umode_t mode,
                                       struct proc_dir_entry *parent)
{
    return proc_mkdir_data(name, mode, parent, nullptr);
}

struct proc_dir_entry *proc_mkdir(const char *name, struct proc_dir_entry *parent)
{
    return proc_mkdir_data(name, 0, parent, nullptr);
}

struct proc_dir_entry *proc_symlink(const char *name, struct proc_dir_entry *parent,
                                    const char *dest)
{
    proc_guard g(proc_lock);
    struct proc_dir_entry *ent = proc_alloc(&parent, name, S_IFLNK | S_IRUGO | S_IWUGO | S_IXUGO, 1);
    if (!ent)
        return nullptr;
    // The target is copied, so `dest` need not outlive the call. Its length becomes the size that
    // stat reports for the link.
    ent->link_target = kstrdup(dest, GFP_KERNEL);
    if (!ent->link_target) {
        kfree(ent);
        return nullptr;
    }
    ent->size = (loff_t)strlen(dest);
    return proc_register(parent, ent);
}

// Never calls proc_register, so no list contains the entry and the inode number is assigned here.
// The parent is set to the root although the root does not list it; proc_remove copes with that.
// The caller owns the only reference.
struct proc_dir_entry *proc_mkdir_detached(const char *name, umode_t mode, void *data)
{
    proc_guard g(proc_lock);
    struct proc_dir_entry *parent = root();
    struct proc_dir_entry *ent =
        proc_alloc(&parent, name, S_IFDIR | (mode ? mode : S_IRUGO | S_IXUGO), 2);
    if (!ent)
        return nullptr;
    ent->data = data;
    ent->low_ino = next_low_ino++;
    ent->parent = root();
    return ent;
}

// Affects creation and removal by path as well as lookups, since those also go through
// resolve_dir. A NULL `fn` makes the directory show itself again.
void proc_set_redirect(struct proc_dir_entry *dir, proc_redirect_fn fn)
{
    proc_guard g(proc_lock);
    dir->redirect = fn;
}

struct proc_dir_entry *proc_net_entry(void)
{
    proc_guard g(proc_lock);
    // Created once and then reused. The removal functions clear proc_net, so a call after the
    // removal makes a new directory.
    if (!proc_net)
        proc_net = proc_mkdir("net", nullptr);
    return proc_net;
}

// Removes a single entry and does not descend into children; remove_proc_subtree is the one for
// whole directories. The name may be a path relative to `parent`, with NULL meaning the root.
void remove_proc_entry(const char *name, struct proc_dir_entry *parent)
{
    proc_guard g(proc_lock);
    const char *fn = xlate_name(name, &parent);
    if (!fn)
        return;
    struct proc_dir_entry *dir = resolve_dir(parent);
    struct proc_dir_entry *de = find_child(dir, fn, strlen(fn));
    if (!de) {
        printk(KERN_WARNING "name '%s'\n", name);
        return;
    }
    unlink_entry(de);
    if (de->subdir)
        printk(KERN_WARNING "remove_proc_entry: removing non-empty directory '%s/%s', "
               "leaking at least '%s'\n", dir->name, de->name, de->subdir->name);
    // Cleared before the put, so that proc_net_entry can't hand out an entry that has been freed.
    if (de == proc_net)
        proc_net = nullptr;
    de->removed = true;
    pde_put(de);
}

int remove_proc_subtree(const char *name, struct proc_dir_entry *parent)
{
    proc_guard g(proc_lock);
    const char *fn = xlate_name(name, &parent);
    if (!fn)
        return -ENOENT;
    struct proc_dir_entry *de = find_child(resolve_dir(parent), fn, strlen(fn));
    if (!de)
        return -ENOENT;
    // remove_tree expects an entry that is already off its parent's list.
    unlink_entry(de);
    if (de == proc_net)
        proc_net = nullptr;
    remove_tree(de);
    return 0;
}

void proc_remove(struct proc_dir_entry *de)
{
    if (!de)
        return;
    proc_guard g(proc_lock);
    // Unlinks only if the parent's list really holds this very entry. A detached directory fails
    // the test even when the root has a child of the same name, so that child and the root's link
    // count are left alone.
    if (de->parent && de->parent != de && find_child(de->parent, de->name, de->namelen) == de)
        unlink_entry(de);
    if (de == proc_net)
        proc_net = nullptr;
    remove_tree(de);
}

} // extern "C"

// PDE, proc_mkdir_detached, proc_set_redirect and proc_net_entry are not in this export list.
EXPORT_SYMBOL(proc_create);
EXPORT_SYMBOL(proc_create_data);
EXPORT_SYMBOL(proc_create_seq_private);
EXPORT_SYMBOL(proc_create_single_data);
EXPORT_SYMBOL(proc_mkdir);
EXPORT_SYMBOL(proc_mkdir_data);
EXPORT_SYMBOL(proc_mkdir_mode);
EXPORT_SYMBOL(proc_symlink);
EXPORT_SYMBOL(remove_proc_entry);
EXPORT_SYMBOL(remove_proc_subtree);
EXPORT_SYMBOL(proc_remove);
EXPORT_SYMBOL(PDE_DATA);
EXPORT_SYMBOL(proc_get_parent_data);
EXPORT_SYMBOL(proc_set_size);
EXPORT_SYMBOL(proc_set_user);
