// Listing of a directory kept as a file system's own list of children (procfs, sysfs): each call
// goes on after the entry it handed out last, held in the open file, so a whole listing costs one
// step per entry however many calls it takes. A seek, or the removal of that entry, makes the
// next call count its way from the first child instead.
//
// `Tree` supplies: `node`; `guard` (a lock guard over the tree); `first(file)`, the first child of
// the listed directory or NULL when it is gone; `next(n)`; `gone(n, file)`, true when `n` is no
// longer a child of what the file lists; `get(n)` and `put(n)`, references; `fill(n, name, &ino,
// &type)`, which copies out the entry.
#pragma once

#include <cstring>

#include "platform/kernel/fs/fs.h"
#include "platform/kernel/slab.h"

template <typename Node>
struct kx_list_cursor {
    Node *last; // the entry handed out last, held
    loff_t pos; // the position after it
};

template <typename Tree>
typename Tree::node *kx_list_nth(struct file *file, loff_t n)
{
    typename Tree::node *c = Tree::first(file);
    while (c && n-- > 0)
        c = Tree::next(c);
    return c;
}

template <typename Tree>
int kx_list_readdir(struct file *file, struct dir_context *ctx)
{
    typedef typename Tree::node node;
    if (!dir_emit_dots(file, ctx))
        return 0;
    kx_list_cursor<node> *cur = (kx_list_cursor<node> *)file->private_data;
    if (!cur) {
        cur = (kx_list_cursor<node> *)kzalloc(sizeof(*cur), GFP_KERNEL);
        if (!cur)
            return -ENOMEM;
        file->private_data = cur;
    }
    node *c;
    {
        typename Tree::guard g;
        if (cur->last && cur->pos == ctx->pos && !Tree::gone(cur->last, file))
            c = Tree::first(file) ? Tree::next(cur->last) : nullptr;
        else
            c = kx_list_nth<Tree>(file, ctx->pos - 2);
        if (c)
            Tree::get(c);
    }
    while (c) {
        // The entry is handed out without the lock (the emitter may change the tree). The
        // references keep it and its successor, where the listing goes on if the entry goes.
        char name[NAME_MAX + 1];
        u64 ino;
        unsigned type;
        node *succ;
        {
            typename Tree::guard g;
            Tree::fill(c, name, &ino, &type);
            succ = Tree::next(c);
            if (succ)
                Tree::get(succ);
        }
        bool ok = dir_emit(ctx, name, (int)strlen(name), ino, type);
        typename Tree::guard g;
        node *n = nullptr;
        if (ok) {
            ctx->pos++;
            if (cur->last)
                Tree::put(cur->last);
            cur->last = c;
            cur->pos = ctx->pos;
            if (!Tree::gone(c, file))
                n = Tree::next(c);
            else if (succ && !Tree::gone(succ, file))
                n = succ;
            else
                n = kx_list_nth<Tree>(file, ctx->pos - 2);
            if (n)
                Tree::get(n);
        } else {
            Tree::put(c);
        }
        if (succ)
            Tree::put(succ);
        c = n;
    }
    return 0;
}

template <typename Tree>
int kx_list_release(struct inode *, struct file *file)
{
    kx_list_cursor<typename Tree::node> *cur =
        (kx_list_cursor<typename Tree::node> *)file->private_data;
    if (cur) {
        if (cur->last) {
            typename Tree::guard g;
            Tree::put(cur->last);
        }
        kfree(cur);
        file->private_data = nullptr;
    }
    return 0;
}
