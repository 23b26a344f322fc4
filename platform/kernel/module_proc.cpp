// /proc/modules and the first program's insmod and rmmod commands.
#include <cstring>

#include "platform/boot/init_commands.h"
#include "platform/kernel/bug.h"
#include "platform/kernel/errno.h"
#include "platform/kernel/fs/proc_fs.h"
#include "platform/kernel/fs/seq_file.h"
#include "platform/kernel/fs/vfs_api.h"
#include "platform/kernel/init.h"
#include "platform/kernel/module_loader.h"
#include "platform/kernel/module_private.h"
#include "platform/kernel/printk.h"
#include "platform/kernel/slab.h"
#include "platform/kernel/vmalloc.h"

namespace {

// Largest object insmod reads.
constexpr size_t KX_MODULE_FILE_MAX = 4u << 20;

// One line per module, newest first: name, size, references, users, state, address, taints.
int modules_show(struct seq_file *m, void *)
{
    module_mutex_lock();
    struct module *mod;
    list_for_each_module(mod) {
        if (mod->state == MODULE_STATE_UNFORMED)
            continue;
        auto *priv = (struct kx_module_private *)mod->loader_private;
        seq_printf(m, "%s %u", mod->name, mod->init_layout.size + mod->core_layout.size);
        seq_printf(m, " %i ", module_refcount(mod));
        bool printed = false;
        struct module *users[16];
        unsigned int n = kx_module_users(mod, users, ARRAY_SIZE(users));
        for (unsigned int i = 0; i < n && i < ARRAY_SIZE(users); i++) {
            seq_printf(m, "%s,", users[i]->name);
            printed = true;
        }
        if (priv && priv->had_init && !priv->exit_addr) {
            seq_puts(m, "[permanent],");
            printed = true;
        }
        if (!printed)
            seq_puts(m, "-");
        seq_printf(m, " %s", mod->state == MODULE_STATE_GOING    ? "Unloading"
                             : mod->state == MODULE_STATE_COMING ? "Loading"
                                                                 : "Live");
        seq_printf(m, " 0x%08x", kx_host_to_board(mod->core_layout.base));
        if (mod->taints || mod->state != MODULE_STATE_LIVE) {
            char buf[8];
            int k = 0;
            buf[k++] = '(';
            if (mod->taints & (1ul << TAINT_PROPRIETARY_MODULE))
                buf[k++] = 'P';
            if (mod->taints & (1ul << TAINT_OOT_MODULE))
                buf[k++] = 'O';
            if (mod->state == MODULE_STATE_COMING)
                buf[k++] = '+';
            if (mod->state == MODULE_STATE_GOING)
                buf[k++] = '-';
            buf[k++] = ')';
            buf[k] = '\0';
            seq_printf(m, " %s", buf);
        }
        seq_puts(m, "\n");
    }
    module_mutex_unlock();
    return 0;
}

bool g_proc_made;

int proc_modules_initcall(void) { return kx_proc_modules_init(); }
device_initcall(proc_modules_initcall);

void out_fmt(void (*out)(const char *), const char *fmt, const char *a, int err)
{
    char line[256];
    snprintf_k(line, sizeof(line), fmt, a, err);
    if (out)
        out(line);
}

// insmod FILE [name=value ...]
int cmd_insmod(int argc, char **argv, void (*out)(const char *text))
{
    if (argc < 2) {
        if (out)
            out("usage: insmod FILE [name=value ...]\n");
        return -EINVAL;
    }
    size_t len = 0;
    for (int i = 2; i < argc; i++)
        len += strlen(argv[i]) + 1;
    char *args = (char *)kzalloc(len + 1, GFP_KERNEL);
    if (!args)
        return -ENOMEM;
    for (int i = 2; i < argc; i++) {
        if (i > 2)
            strcat(args, " ");
        strcat(args, argv[i]);
    }
    int err = kx_load_module_file(argv[1], args, nullptr);
    kfree(args);
    if (err)
        out_fmt(out, "insmod: cannot insert '%s': error %d\n", argv[1], err);
    return err;
}

// rmmod NAME
int cmd_rmmod(int argc, char **argv, void (*out)(const char *text))
{
    if (argc != 2) {
        if (out)
            out("usage: rmmod NAME\n");
        return -EINVAL;
    }
    int err = kx_delete_module(argv[1]);
    if (err)
        out_fmt(out, "rmmod: cannot remove '%s': error %d\n", argv[1], err);
    return err;
}

} // namespace

KX_INIT_COMMAND("insmod", cmd_insmod)
KX_INIT_COMMAND("rmmod", cmd_rmmod)

int kx_proc_modules_init(void)
{
    if (g_proc_made)
        return 0;
    if (!proc_create_single("modules", 0, nullptr, modules_show))
        return -ENOMEM;
    g_proc_made = true;
    return 0;
}

int kx_load_module_file(const char *path, const char *args, struct module **out)
{
    struct kstat st;
    int err = kx_vfs_stat(path, &st);
    if (err)
        return err;
    if (st.size <= 0 || (u64)st.size > KX_MODULE_FILE_MAX)
        return -ENOEXEC;
    void *buf = kmalloc((size_t)st.size, GFP_KERNEL);
    if (!buf)
        return -ENOMEM;
    ssize_t n = kx_vfs_read_file(path, buf, (size_t)st.size);
    if (n < 0) {
        kfree(buf);
        return (int)n;
    }
    err = kx_load_module(buf, (size_t)n, path, args, out);
    kfree(buf);
    return err;
}
