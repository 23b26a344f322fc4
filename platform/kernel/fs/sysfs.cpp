// sysfs: the node tree behind kobjects (directories, attribute files, symlinks) and the "sysfs" file
// system that shows it. Removing a node waits until running shows and stores on it have returned
// (except one running on the removing thread itself), so a kobject may be freed right after.
#include "platform/kernel/fs/sysfs.h"

#include <condition_variable>
#include <cstring>
#include <mutex>

#include "platform/kernel/export.h"
#include "platform/kernel/fs/internal.h"
#include "platform/kernel/fs/kobject.h"
#include "platform/kernel/fs/list_cursor.h"
#include "platform/kernel/printk.h"
#include "platform/kernel/slab.h"
#include "platform/kernel/uaccess.h"

// Keeps a reference-counted tree of named nodes and serves it as inodes. sysfs_lock guards the
// links, names and reference counts; drain_lock guards the active counts that a removal waits on.
// Nodes are added through add_node. The remove functions detach nodes under sysfs_lock, collect
// them on a dead list and call finish_removal once the lock is released, because a running handler
// may need it. An inode holds a reference on its node until eviction, so an open file can outlast
// the node's place in the tree and learns of the removal through the removed flag.
#define SYSFS_MAGIC 0x62656572u

enum sysfs_type { SYSFS_DIR, SYSFS_FILE, SYSFS_LINK };

// Two counts with different jobs: refcnt keeps the memory, while active counts the shows and
// stores now running. A removed node can therefore still be in memory, held by an inode or a link,
// but no new handler starts on it.
struct sysfs_node {
    char *name;
    umode_t mode;
    enum sysfs_type type;
    u32 ino;
    int refcnt;
    int active;
    bool removed;
    // Holds no reference, so it may be followed only while this node is not removed.
    struct sysfs_node *parent;
    struct sysfs_node *children;
    struct sysfs_node *next;
    struct kobject *kobj;          // whose attributes (or directory) this is
    const struct attribute *attr;  // files
    struct sysfs_node *target;     // links
    struct sysfs_node *dead_next;  // removed, waiting for its shows and stores to end
};

namespace {

std::recursive_mutex sysfs_lock;
typedef std::lock_guard<std::recursive_mutex> sysfs_guard;
// Counts of running shows and stores; taken inside sysfs_lock, and alone while a removal waits.
std::mutex drain_lock;
std::condition_variable drained;
thread_local struct sysfs_node *serving; // the node whose show/store runs on this thread
u32 next_ino = 2;
int notify_count;

// The first call builds the root. Its one reference belongs to the tree, so inodes that come and
// go do not free it. It takes inode number 1, which is why next_ino starts at 2.
struct sysfs_node *root()
{
    static struct sysfs_node *r;
    if (!r) {
        r = (struct sysfs_node *)kzalloc(sizeof(*r), GFP_KERNEL);
        r->name = kstrdup("", GFP_KERNEL);
        r->mode = S_IFDIR | 0755;
        r->type = SYSFS_DIR;
        r->ino = 1;
        r->refcnt = 1;
    }
    return r;
}

void node_get(struct sysfs_node *n)
{
    sysfs_guard g(sysfs_lock);
    n->refcnt++;
}

void node_put(struct sysfs_node *n)
{
    sysfs_guard g(sysfs_lock);
    if (--n->refcnt > 0)
        return;
    // A link owns a reference on its target, so freeing the link may free the target too. The
    // nested call takes sysfs_lock again, which works because the mutex is recursive.
    if (n->target)
        node_put(n->target);
    kfree(n->name);
    kfree(n);
}

struct sysfs_node *find_child(struct sysfs_node *dir, const char *name)
{
    for (struct sysfs_node *c = dir->children; c; c = c->next)
        if (!strcmp(c->name, name))
            return c;
    return nullptr;
}

// Recurses to the top first and then appends one component per level: for b under a, the buffer
// goes from empty to "/a" to "/a/b". The root gives an empty string, so add_node can put "/name"
// after it without a double slash.
void print_path(struct sysfs_node *n, char *buf, size_t size)
{
    if (!n || n == root()) {
        buf[0] = '\0';
        return;
    }
    print_path(n->parent, buf, size);
    size_t len = strlen(buf);
    snprintf_k(buf + len, size - len, "/%s", n->name);
}

// Adds a node with one reference, which belongs to the tree and is dropped by finish_removal. A
// missing or removed parent gives -ENOENT, so nothing can be hung below a directory that is being
// taken down. Checking the name and linking the node happen under one hold of the lock, which
// keeps names unique in a directory.
int add_node(struct sysfs_node *parent, const char *name, umode_t mode, enum sysfs_type type,
             struct kobject *kobj, struct sysfs_node **out)
{
    sysfs_guard g(sysfs_lock);
    if (!parent || parent->removed)
        return -ENOENT;
    if (find_child(parent, name)) {
        char path[256];
        print_path(parent, path, sizeof(path));
        printk(KERN_WARNING "sysfs: cannot create duplicate filename '%s/%s'\n", path, name);
        return -EEXIST;
    }
    struct sysfs_node *n = (struct sysfs_node *)kzalloc(sizeof(*n), GFP_KERNEL);
    if (!n)
        return -ENOMEM;
    n->name = kstrdup(name, GFP_KERNEL);
    if (!n->name) {
        kfree(n);
        return -ENOMEM;
    }
    n->mode = mode;
    n->type = type;
    n->ino = next_ino++;
    n->refcnt = 1;
    n->kobj = kobj;
    n->parent = parent;
    // Appending at the tail makes the child list follow the order of creation.
    struct sysfs_node **p = &parent->children;
    while (*p)
        p = &(*p)->next;
    *p = n;
    *out = n;
    return 0;
}

// Unlinks a subtree; its nodes are put once their running shows and stores have ended.
void detach_tree(struct sysfs_node *n, struct sysfs_node **dead)
{
    sysfs_guard g(sysfs_lock);
    // Each call unlinks the child it was given, so the head of the list moves on until the loop
    // ends.
    while (struct sysfs_node *c = n->children)
        detach_tree(c, dead);
    if (n->parent) {
        for (struct sysfs_node **p = &n->parent->children; *p; p = &(*p)->next)
            if (*p == n) {
                *p = n->next;
                break;
            }
    }
    n->next = nullptr;
    // Set under sysfs_lock, where node_enter tests it: a handler has either been counted already
    // and will be waited for, or it is refused.
    n->removed = true;
    n->dead_next = *dead;
    *dead = n;
}

// Call this with sysfs_lock released. It sleeps until handlers finish, and a handler that itself
// calls into sysfs would otherwise wait for the lock while this thread waits for the handler.
void finish_removal(struct sysfs_node *dead)
{
    while (dead) {
        struct sysfs_node *n = dead;
        // Read before node_put, which may free the node.
        dead = n->dead_next;
        {
            std::unique_lock<std::mutex> g(drain_lock);
            // A handler that removes its own file is counted in active and cannot return while
            // this waits, so one count is allowed for it. With active at 2, one of them this
            // thread, the wait ends when the other leaves and the count reaches 1.
            int own = serving == n ? 1 : 0;
            drained.wait(g, [&] { return n->active <= own; });
        }
        node_put(n);
    }
}

// Runs a show or store with the node kept alive; false once it is removed.
bool node_enter(struct sysfs_node *n)
{
    sysfs_guard g(sysfs_lock);
    if (n->removed)
        return false;
    std::lock_guard<std::mutex> d(drain_lock);
    n->active++;
    return true;
}

void node_leave(struct sysfs_node *n)
{
    std::lock_guard<std::mutex> d(drain_lock);
    n->active--;
    // All waiters share one condition variable but may wait for different nodes, so each has to
    // wake and test its own count.
    drained.notify_all();
}

// Returns null for a node without a kobject or a ktype; sysfs_open_file turns that into -EACCES,
// so the read and write paths can use the result without a test.
const struct sysfs_ops *ops_of(struct sysfs_node *n)
{
    return n->kobj && n->kobj->ktype ? n->kobj->ktype->sysfs_ops : nullptr;
}

int add_file(struct sysfs_node *dir, struct kobject *kobj, const struct attribute *attr,
             umode_t mode)
{
    struct sysfs_node *n;
    // The mask drops any type bits in the given mode, so the node is always a regular file.
    int err = add_node(dir, attr->name, S_IFREG | (mode & S_IALLUGO), SYSFS_FILE, kobj, &n);
    if (!err)
        n->attr = attr;
    return err;
}

// --- the "sysfs" file system ---

extern const struct inode_operations sysfs_dir_iops;
extern const struct file_operations sysfs_dir_fops;
extern const struct file_operations sysfs_file_fops;
extern const struct inode_operations sysfs_link_iops;

struct inode *sysfs_get_inode(struct super_block *sb, struct sysfs_node *n)
{
    struct inode *inode = new_inode(sb);
    if (!inode)
        return nullptr;
    // This reference is the inode's own and is given back in sysfs_evict_inode.
    node_get(n);
    inode->i_private = n;
    inode->i_ino = n->ino;
    inode->i_mode = n->mode;
    inode->i_atime = inode->i_mtime = inode->i_ctime = current_time(inode);
    if (n->type == SYSFS_DIR) {
        inode->i_op = &sysfs_dir_iops;
        inode->i_fop = &sysfs_dir_fops;
        set_nlink(inode, 2);
    } else if (n->type == SYSFS_LINK) {
        inode->i_op = &sysfs_link_iops;
    } else {
        inode->i_fop = &sysfs_file_fops;
        // A nominal size: the real length is known only after show has run.
        inode->i_size = SYSFS_PAGE_SIZE;
    }
    return inode;
}

struct sysfs_node *node_of(const struct inode *inode) { return (struct sysfs_node *)inode->i_private; }

struct dentry *sysfs_lookup(struct inode *dir, struct dentry *dentry, unsigned int)
{
    struct sysfs_node *n;
    {
        sysfs_guard g(sysfs_lock);
        struct sysfs_node *d = node_of(dir);
        n = d->removed ? nullptr : find_child(d, dentry->d_name.name);
        // No negative dentry is added for a missing name, so a file created later is not hidden by
        // an earlier failed lookup.
        if (!n)
            return (struct dentry *)ERR_PTR(-ENOENT);
        // Keeps the node in memory between the release of the lock and the moment the inode takes
        // its own reference.
        node_get(n);
    }
    struct inode *inode = sysfs_get_inode(dir->i_sb, n);
    node_put(n);
    if (!inode)
        return (struct dentry *)ERR_PTR(-ENOMEM);
    d_add(dentry, inode);
    return nullptr;
}

// A sysfs directory as the listing walks it.
struct sysfs_tree {
    typedef struct sysfs_node node;
    // Holding one of these keeps the child list still, since nodes are linked and unlinked under
    // the same lock.
    struct guard {
        sysfs_guard g{sysfs_lock};
    };
    static node *first(struct file *file)
    {
        node *d = node_of(file_inode(file));
        return d->removed ? nullptr : d->children;
    }
    static node *next(node *n) { return n->next; }
    // A node held through get stays in memory after its removal, but its next link has been
    // cleared, so the listing has to ask here before going on from it.
    static bool gone(node *n, struct file *file)
    {
        return n->removed || n->parent != node_of(file_inode(file));
    }
    static void get(node *n) { node_get(n); }
    static void put(node *n) { node_put(n); }
    static void fill(node *n, char *name, u64 *ino, unsigned *type)
    {
        // The buffer needs NAME_MAX + 1 bytes; strncpy does not terminate a name that fills its
        // limit.
        strncpy(name, n->name, NAME_MAX);
        name[NAME_MAX] = '\0';
        *ino = n->ino;
        *type = fs_umode_to_dtype(n->mode);
    }
};

// Builds a relative path, so the link works wherever sysfs is mounted. The text is worked out on
// each call from the current parents and names, and a renamed directory therefore shows up in it
// at once. A removed link or target gives -ENOENT.
const char *sysfs_get_link(struct dentry *, struct inode *inode, struct delayed_call *done)
{
    sysfs_guard g(sysfs_lock);
    struct sysfs_node *link = node_of(inode);
    if (link->removed || !link->target || link->target->removed)
        return (const char *)ERR_PTR(-ENOENT);
    // Up from the link's directory to the common ancestor, then down to the target.
    struct sysfs_node *from = link->parent, *to = link->target;
    int depth_from = 0, depth_to = 0;
    for (struct sysfs_node *p = from; p && p != root(); p = p->parent)
        depth_from++;
    for (struct sysfs_node *p = to; p && p != root(); p = p->parent)
        depth_to++;
    // For a link in /x/y to /a/b both depths are 2. The walk meets at the root with da at 0, so
    // two "../" are written and then "a/b", giving "../../a/b". For a target /x/z it meets at /x
    // with da at 1, giving "../z".
    struct sysfs_node *a = from, *b = to;
    int da = depth_from, db = depth_to;
    while (da > db) { a = a->parent; da--; }
    while (db > da) { b = b->parent; db--; }
    // Both sides are now equally deep and climb in step; the root is the last place where they can
    // meet.
    while (a != b) { a = a->parent; b = b->parent; da--; }
    char *buf = (char *)kzalloc(KX_PATH_MAX, GFP_KERNEL);
    if (!buf)
        return (const char *)ERR_PTR(-ENOMEM);
    size_t len = 0;
    for (int i = 0; i < depth_from - da; i++)
        len += (size_t)snprintf_k(buf + len, KX_PATH_MAX - len, "../");
    char tail[KX_PATH_MAX];
    tail[0] = '\0';
    // Goes from the target upwards, so each name is put in front of what has been collected.
    for (struct sysfs_node *p = to; p != a; p = p->parent) {
        char tmp[KX_PATH_MAX];
        snprintf_k(tmp, sizeof(tmp), "%s%s%s", p->name, tail[0] ? "/" : "", tail);
        strcpy(tail, tmp);
    }
    snprintf_k(buf + len, KX_PATH_MAX - len, "%s", tail);
    // The buffer now belongs to the delayed call, which the caller runs once it has finished with
    // the text.
    set_delayed_call(done, kfree_link, buf);
    return buf;
}

// State of one open file. The page serves both directions: a read keeps the output of show in it,
// and a write overwrites it with the bytes for store. The extra byte leaves room for a terminator
// after a full page.
struct sysfs_open {
    char page[SYSFS_PAGE_SIZE + 1];
    size_t len;
    bool filled;
};

int sysfs_open_file(struct inode *inode, struct file *file)
{
    struct sysfs_node *n = node_of(inode);
    const struct sysfs_ops *ops;
    {
        sysfs_guard g(sysfs_lock);
        if (n->removed)
            return -ENODEV;
        ops = ops_of(n);
    }
    // Mode bits and handlers both decide, whoever the caller is.
    if ((file->f_mode & FMODE_WRITE) && (!(n->mode & S_IWUGO) || !ops || !ops->store))
        return -EACCES;
    if ((file->f_mode & FMODE_READ) && (!(n->mode & S_IRUGO) || !ops || !ops->show))
        return -EACCES;
    struct sysfs_open *of = (struct sysfs_open *)kzalloc(sizeof(*of), GFP_KERNEL);
    if (!of)
        return -ENOMEM;
    file->private_data = of;
    return 0;
}

int sysfs_release_file(struct inode *, struct file *file)
{
    kfree(file->private_data);
    return 0;
}

// Runs show only at offset 0 or when nothing is cached; further reads continue in the same page. A
// 10-byte value read 4 bytes at a time gives 4, 4, 2 and then 0 from a single show, so the pieces
// belong together. Seeking back to 0 fetches a fresh value.
ssize_t sysfs_read_file(struct file *file, char __user *buf, size_t count, loff_t *ppos)
{
    struct sysfs_node *n = node_of(file_inode(file));
    struct sysfs_open *of = (struct sysfs_open *)file->private_data;
    if (*ppos == 0 || !of->filled) {
        if (!node_enter(n))
            return -ENODEV;
        memset(of->page, 0, sizeof(of->page));
        // The old value is restored afterwards because a handler may itself read or write another
        // sysfs file on this thread.
        struct sysfs_node *saved = serving;
        serving = n;
        ssize_t len = ops_of(n)->show(n->kobj, (struct attribute *)n->attr, of->page);
        serving = saved;
        node_leave(n);
        if (len < 0)
            return len;
        if ((size_t)len > SYSFS_PAGE_SIZE) {
            printk(KERN_ERR "fill_read_buffer: %pS returned bad count\n", (void *)ops_of(n)->show);
            len = SYSFS_PAGE_SIZE;
        }
        of->len = (size_t)len;
        of->filled = true;
    }
    return simple_read_from_buffer(buf, count, ppos, of->page, of->len);
}

ssize_t sysfs_write_file(struct file *file, const char __user *buf, size_t count, loff_t *ppos)
{
    struct sysfs_node *n = node_of(file_inode(file));
    struct sysfs_open *of = (struct sysfs_open *)file->private_data;
    if (count > SYSFS_PAGE_SIZE)
        return -E2BIG;
    if (copy_from_user(of->page, buf, count))
        return -EFAULT;
    of->page[count] = '\0';
    // The page no longer holds the output of show, so the next read must call it again even at a
    // non-zero offset.
    of->filled = false;
    if (!node_enter(n))
        return -ENODEV;
    struct sysfs_node *saved = serving;
    serving = n;
    // Each write goes to store whole, and the file position is not passed on. The return value is
    // the handler's own, an error included.
    ssize_t len = ops_of(n)->store(n->kobj, (struct attribute *)n->attr, of->page, count);
    serving = saved;
    node_leave(n);
    if (len > 0)
        *ppos += len;
    return len;
}

void sysfs_evict_inode(struct inode *inode)
{
    clear_inode(inode);
    if (inode->i_private)
        node_put(node_of(inode));
    inode->i_private = nullptr;
}

int sysfs_revalidate(struct dentry *dentry, unsigned int)
{
    if (!dentry->d_inode)
        return 0;
    sysfs_guard g(sysfs_lock);
    // A dentry whose node has been removed is reported as stale, so a later path walk does not
    // reach the old node through it.
    return !node_of(dentry->d_inode)->removed;
}

int sysfs_setattr(struct dentry *dentry, struct iattr *attr)
{
    struct inode *inode = d_inode(dentry);
    int err = setattr_prepare(dentry, attr);
    if (err)
        return err;
    setattr_copy(inode, attr);
    sysfs_guard g(sysfs_lock);
    // Copied back to the node, because sysfs_open_file checks the node's mode and later inodes are
    // made from it.
    node_of(inode)->mode = inode->i_mode;
    return 0;
}

const struct inode_operations sysfs_dir_iops = {
    .lookup = sysfs_lookup,
    .setattr = sysfs_setattr,
};
const struct file_operations sysfs_dir_fops = {
    .llseek = generic_file_llseek,
    .read = generic_read_dir,
    .iterate_shared = kx_list_readdir<sysfs_tree>,
    .release = kx_list_release<sysfs_tree>,
};
const struct file_operations sysfs_file_fops = {
    .llseek = generic_file_llseek,
    .read = sysfs_read_file,
    .write = sysfs_write_file,
    .open = sysfs_open_file,
    .release = sysfs_release_file,
};
const struct inode_operations sysfs_link_iops = {
    .get_link = sysfs_get_link,
};
const struct dentry_operations sysfs_dops = {
    .d_revalidate = sysfs_revalidate,
    .d_delete = always_delete_dentry,
};
const struct super_operations sysfs_sops = {
    .evict_inode = sysfs_evict_inode,
    .statfs = simple_statfs,
};

int sysfs_fill_super(struct super_block *sb, void *, int)
{
    sb->s_magic = SYSFS_MAGIC;
    sb->s_op = &sysfs_sops;
    sb->s_d_op = &sysfs_dops;
    sb->s_root = d_make_root(sysfs_get_inode(sb, root()));
    return sb->s_root ? 0 : -ENOMEM;
}

struct dentry *sysfs_mount(struct file_system_type *t, int flags, const char *, void *data)
{
    return mount_nodev(t, flags, data, sysfs_fill_super);
}

struct file_system_type sysfs_fs_type = {
    .name = "sysfs",
    .mount = sysfs_mount,
    .kill_sb = kill_anon_super,
};

// An unnamed group lives in the kobject's own directory. The result carries no reference, so the
// caller keeps sysfs_lock for as long as it uses it.
struct sysfs_node *group_dir(struct kobject *kobj, const struct attribute_group *grp)
{
    if (!grp->name)
        return kobj->sd;
    sysfs_guard g(sysfs_lock);
    return kobj->sd ? find_child(kobj->sd, grp->name) : nullptr;
}

} // namespace

extern "C" {

struct kobject *kernel_kobj;
struct kobject *firmware_kobj;

// A kobject without a parent goes directly below the root. One whose parent has no directory is
// refused with -ENOENT instead of being placed at the top.
int sysfs_create_dir(struct kobject *kobj)
{
    struct sysfs_node *parent = kobj->parent ? kobj->parent->sd : root();
    if (!parent)
        return -ENOENT;
    struct sysfs_node *n;
    int err = add_node(parent, kobject_name(kobj), S_IFDIR | 0755, SYSFS_DIR, kobj, &n);
    if (!err)
        kobj->sd = n;
    return err;
}

void sysfs_remove_dir(struct kobject *kobj)
{
    struct sysfs_node *dead = nullptr;
    {
        sysfs_guard g(sysfs_lock);
        struct sysfs_node *n = kobj->sd;
        // Cleared under the lock, so a second removal finds nothing and returns at once.
        kobj->sd = nullptr;
        if (n && !n->removed)
            detach_tree(n, &dead);
    }
    finish_removal(dead);
}

int sysfs_rename_dir(struct kobject *kobj, const char *new_name)
{
    sysfs_guard g(sysfs_lock);
    struct sysfs_node *n = kobj->sd;
    if (!n)
        return -ENOENT;
    // The node's present name is found here as well, so renaming to the same name also gives
    // -EEXIST.
    if (find_child(n->parent, new_name))
        return -EEXIST;
    char *name = kstrdup(new_name, GFP_KERNEL);
    if (!name)
        return -ENOMEM;
    kfree(n->name);
    n->name = name;
    return 0;
}

int sysfs_create_file(struct kobject *kobj, const struct attribute *attr)
{
    if (!kobj || !kobj->sd || !attr)
        return -EINVAL;
    return add_file(kobj->sd, kobj, attr, attr->mode);
}

int sysfs_create_files(struct kobject *kobj, const struct attribute *const *attrs)
{
    int err = 0;
    for (int i = 0; attrs[i] && !err; i++)
        err = sysfs_create_file(kobj, attrs[i]);
    if (err)
        sysfs_remove_files(kobj, attrs);
    return err;
}

void sysfs_remove_file(struct kobject *kobj, const struct attribute *attr)
{
    struct sysfs_node *dead = nullptr;
    {
        sysfs_guard g(sysfs_lock);
        struct sysfs_node *n = kobj->sd ? find_child(kobj->sd, attr->name) : nullptr;
        // The type test leaves a group directory or a link with the same name in place.
        if (n && n->type == SYSFS_FILE)
            detach_tree(n, &dead);
    }
    finish_removal(dead);
}

void sysfs_remove_files(struct kobject *kobj, const struct attribute *const *attrs)
{
    for (int i = 0; attrs[i]; i++)
        sysfs_remove_file(kobj, attrs[i]);
}

int sysfs_chmod_file(struct kobject *kobj, const struct attribute *attr, umode_t mode)
{
    sysfs_guard g(sysfs_lock);
    struct sysfs_node *n = kobj->sd ? find_child(kobj->sd, attr->name) : nullptr;
    if (!n)
        return -ENOENT;
    // Keeps the type bits and replaces only the permissions. Files opened from now on are checked
    // against the new mode; those already open are not affected.
    n->mode = (n->mode & S_IFMT) | (mode & S_IALLUGO);
    return 0;
}

int sysfs_create_group(struct kobject *kobj, const struct attribute_group *grp)
{
    if (!kobj->sd)
        return -EINVAL;
    struct sysfs_node *dir = kobj->sd;
    int err;
    if (grp->name) {
        err = add_node(kobj->sd, grp->name, S_IFDIR | 0755, SYSFS_DIR, kobj, &dir);
        if (err)
            return err;
    }
    err = 0;
    for (int i = 0; grp->attrs && grp->attrs[i]; i++) {
        struct attribute *attr = grp->attrs[i];
        umode_t mode = attr->mode;
        if (grp->is_visible) {
            mode = grp->is_visible(kobj, attr, i);
            // A mode of zero from is_visible hides the attribute; any other value replaces the
            // mode given in the attribute.
            if (!mode)
                continue;
        }
        err = add_file(dir, kobj, attr, mode);
        if (err)
            break;
    }
    if (err)
        sysfs_remove_group(kobj, grp);
    return err;
}

int sysfs_create_groups(struct kobject *kobj, const struct attribute_group **groups)
{
    if (!groups)
        return 0;
    for (int i = 0; groups[i]; i++) {
        int err = sysfs_create_group(kobj, groups[i]);
        if (err) {
            // The group that failed has already cleaned up after itself, so the undo starts at the
            // one before it: a failure at index 2 removes groups 1 and 0.
            while (--i >= 0)
                sysfs_remove_group(kobj, groups[i]);
            return err;
        }
    }
    return 0;
}

void sysfs_remove_group(struct kobject *kobj, const struct attribute_group *grp)
{
    struct sysfs_node *dead = nullptr;
    {
        sysfs_guard g(sysfs_lock);
        struct sysfs_node *dir = group_dir(kobj, grp);
        if (dir && grp->name) {
            // A named group goes with its whole directory, including files added to it by other
            // calls.
            detach_tree(dir, &dead);
        } else if (dir) {
            for (int i = 0; grp->attrs && grp->attrs[i]; i++) {
                struct sysfs_node *n = find_child(dir, grp->attrs[i]->name);
                if (n && n->type == SYSFS_FILE)
                    detach_tree(n, &dead);
            }
        }
    }
    finish_removal(dead);
}

void sysfs_remove_groups(struct kobject *kobj, const struct attribute_group **groups)
{
    if (!groups)
        return;
    for (int i = 0; groups[i]; i++)
        sysfs_remove_group(kobj, groups[i]);
}

int sysfs_create_link(struct kobject *kobj, struct kobject *target, const char *name)
{
    // Held until the target is set, so that no lookup can find the link without one.
    sysfs_guard g(sysfs_lock);
    struct sysfs_node *parent = kobj ? kobj->sd : root();
    if (!parent || !target || !target->sd)
        return -ENOENT;
    struct sysfs_node *n;
    int err = add_node(parent, name, S_IFLNK | 0777, SYSFS_LINK, kobj, &n);
    if (err)
        return err;
    n->target = target->sd;
    // Keeps the target's memory valid for as long as the link exists, even after the target's
    // removal; sysfs_get_link then sees the removed flag.
    node_get(target->sd);
    return 0;
}

void sysfs_remove_link(struct kobject *kobj, const char *name)
{
    struct sysfs_node *dead = nullptr;
    {
        sysfs_guard g(sysfs_lock);
        struct sysfs_node *parent = kobj ? kobj->sd : root();
        struct sysfs_node *n = parent ? find_child(parent, name) : nullptr;
        if (n && n->type == SYSFS_LINK)
            detach_tree(n, &dead);
    }
    finish_removal(dead);
}

void sysfs_notify(struct kobject *, const char *, const char *)
{
    sysfs_guard g(sysfs_lock);
    notify_count++;
}

int kx_sysfs_notify_count(void)
{
    sysfs_guard g(sysfs_lock);
    return notify_count;
}

int sysfs_emit(char *buf, const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    // vscnprintf returns the number of characters stored, not the number wanted, so a cut text
    // gives 4095 and show can return this length directly. The buffer must have a full page from
    // buf onwards.
    int len = vscnprintf(buf, SYSFS_PAGE_SIZE, fmt, args);
    va_end(args);
    return len;
}

} // extern "C"

void sysfs_init()
{
    register_filesystem(&sysfs_fs_type);
    if (!kernel_kobj)
        kernel_kobj = kobject_create_and_add("kernel", nullptr);
    if (!firmware_kobj)
        firmware_kobj = kobject_create_and_add("firmware", nullptr);
}

EXPORT_SYMBOL(sysfs_create_dir);
EXPORT_SYMBOL(sysfs_remove_dir);
EXPORT_SYMBOL(sysfs_create_file);
EXPORT_SYMBOL(sysfs_create_files);
EXPORT_SYMBOL(sysfs_remove_file);
EXPORT_SYMBOL(sysfs_remove_files);
EXPORT_SYMBOL(sysfs_chmod_file);
EXPORT_SYMBOL(sysfs_create_group);
EXPORT_SYMBOL(sysfs_create_groups);
EXPORT_SYMBOL(sysfs_remove_group);
EXPORT_SYMBOL(sysfs_remove_groups);
EXPORT_SYMBOL(sysfs_create_link);
EXPORT_SYMBOL(sysfs_remove_link);
EXPORT_SYMBOL(sysfs_notify);
EXPORT_SYMBOL(sysfs_emit);
EXPORT_SYMBOL(kernel_kobj);
EXPORT_SYMBOL(firmware_kobj);
