// /proc/device-tree: the live tree as directories (nodes) and files (raw property bytes).
#include <cstring>

#include "platform/kernel/fs/fs.h"
#include "platform/kernel/fs/proc_fs.h"
#include "platform/kernel/init.h"
#include "platform/kernel/of.h"

namespace {

// Mirrors the device tree into proc by recursion from of_root, with property files that read
// straight from the live property. Nodes remember their directory in kx_proc, which the add and
// remove hooks use once proc_root_dt says that the tree is built.
proc_dir_entry *proc_root_dt;

ssize_t prop_read(struct file *file, char __user *buf, size_t count, loff_t *ppos)
{
    const property *p = (const property *)PDE_DATA(file_inode(file));
    return simple_read_from_buffer(buf, count, ppos, p->value, p->length);
}

const proc_ops prop_ops = {
    .proc_open = nullptr,
    .proc_read = prop_read,
};

void add_prop(device_node *np, property *p)
{
    // The file keeps the property pointer itself, so the property has to outlive its file.
    proc_dir_entry *e = proc_create_data(p->name, 0444, np->kx_proc, &prop_ops, p);
    if (e)
        proc_set_size(e, p->length);
}

void add_node(device_node *np, proc_dir_entry *parent_dir)
{
    // The root node has no directory of its own name; its properties land directly in parent_dir.
    // A directory that can't be made leaves out the whole subtree.
    np->kx_proc = np->parent ? proc_mkdir(np->full_name, parent_dir) : parent_dir;
    if (!np->kx_proc)
        return;
    for (property *p = np->properties; p; p = p->next)
        add_prop(np, p);
    for (device_node *c = np->child; c; c = c->sibling)
        add_node(c, np->kx_proc);
}

void clear_links(device_node *np)
{
    for (; np; np = np->sibling) {
        np->kx_proc = nullptr;
        clear_links(np->child);
    }
}

int of_proc_initcall(void) { return kx_of_proc_init(); }
core_initcall(of_proc_initcall);

} // namespace

extern "C" int kx_of_proc_init(void)
{
    // Without a tree, or with the directory already built, there is nothing to do and that is no
    // error.
    if (!of_root || proc_root_dt)
        return 0;
    proc_root_dt = proc_mkdir("device-tree", nullptr);
    if (!proc_root_dt)
        return -1;
    add_node(of_root, proc_root_dt);
    return 0;
}

extern "C" void kx_of_proc_add_prop(struct device_node *np, struct property *prop)
{
    if (proc_root_dt && np->kx_proc)
        add_prop(np, prop);
}

extern "C" void kx_of_proc_remove_prop(struct device_node *np, struct property *prop)
{
    if (proc_root_dt && np->kx_proc)
        remove_proc_entry(prop->name, np->kx_proc);
}

void kx_of_proc_reset()
{
    if (proc_root_dt) {
        remove_proc_subtree("device-tree", nullptr);
        proc_root_dt = nullptr;
    }
    // add_node stops at a directory it can't make, so links left below it would otherwise outlive
    // the removed entries into the next build.
    clear_links(of_root);
}
