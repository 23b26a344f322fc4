// Switch framework stand-in: /proc/switch/board, the board switch's control file. A write holds
// one command, as a user of the framework would ask for it:
//   REG [VALUE MASK]            read one register (hex), or change the bits of MASK to VALUE
//   dump                        print the switch's whole configuration to the kernel log
//   vlan filtering on|off       VLAN-aware forwarding (the VLAN table only counts while on)
//   vlan add VID PORT [untagged] [pvid]
//   vlan del VID PORT
//   fdb add|del MAC VID PORT    a static address-table entry
// PORT names a port device (lan1, sfp). The command reaches the switch type's operations.
#include <cstring>

#include "platform/kernel/errno.h"
#include "platform/kernel/fs/proc_fs.h"
#include "platform/kernel/init.h"
#include "platform/kernel/kstrtox.h"
#include "platform/kernel/printk.h"
#include "platform/kernel/string.h"
#include "platform/kernel/uaccess.h"
#include "platform/modules/switch_board.h"

#define SWITCH_DUMP_REG 0x10u
#define SWITCH_DUMP_ALL 0x08u
#define SWITCH_VLAN_PVID 0x2u
#define SWITCH_VLAN_UNTAGGED 0x4u
#define SWITCH_VLAN_FILTER (1u << 18)
#define SWITCH_VLAN_TPID 0xffffu

namespace {

constexpr size_t kMaxCommand = 128;
constexpr int kMaxWords = 8;

int split(char *s, char **w)
{
    int n = 0;
    while (n < kMaxWords) {
        while (*s == ' ' || *s == '\t' || *s == '\n')
            *s++ = 0;
        if (!*s)
            break;
        w[n++] = s;
        while (*s && *s != ' ' && *s != '\t' && *s != '\n')
            s++;
    }
    return *s ? -EINVAL : n; // more words than any command takes
}

int hex(const char *s, u32 *v) { return kstrtou32(s, 16, v); }

int run(struct switch_instance *sw, int argc, char **w)
{
    struct switch_type *t = sw->type;
    if (argc == 1 && !strcmp(w[0], "dump")) {
        if (!t->dump)
            return -EOPNOTSUPP;
        t->dump(sw, SWITCH_DUMP_ALL, 0, 0, 0);
        return 0;
    }
    if (argc == 3 && !strcmp(w[0], "vlan") && !strcmp(w[1], "filtering")) {
        bool on = !strcmp(w[2], "on");
        if (!on && strcmp(w[2], "off"))
            return -EINVAL;
        if (!t->vlan_config)
            return -EOPNOTSUPP;
        u32 config = sw->vlan_config & ~SWITCH_VLAN_FILTER;
        if (on)
            config |= SWITCH_VLAN_FILTER;
        if (!(config & SWITCH_VLAN_TPID))
            config |= 0x8100;
        sw->vlan_config = config;
        t->vlan_config(sw, &sw->vlan_config);
        return 0;
    }
    if (argc >= 4 && !strcmp(w[0], "vlan")) {
        u32 vid;
        struct switch_port *p = switch_board_port(w[3]);
        if (kstrtou32(w[2], 10, &vid) || vid > 4095 || !p)
            return -EINVAL;
        if (!strcmp(w[1], "del") && argc == 4) {
            if (!t->vlan_del)
                return -EOPNOTSUPP;
            t->vlan_del(sw, p, vid);
            return 0;
        }
        if (strcmp(w[1], "add"))
            return -EINVAL;
        u32 flags = 0;
        for (int i = 4; i < argc; i++) {
            if (!strcmp(w[i], "untagged"))
                flags |= SWITCH_VLAN_UNTAGGED;
            else if (!strcmp(w[i], "pvid"))
                flags |= SWITCH_VLAN_PVID;
            else
                return -EINVAL;
        }
        if (!t->vlan_add)
            return -EOPNOTSUPP;
        t->vlan_add(sw, p, vid, flags);
        return 0;
    }
    if (argc == 5 && !strcmp(w[0], "fdb")) {
        struct switch_fdb_entry e = {};
        u32 vid;
        struct switch_port *p = switch_board_port(w[4]);
        bool add = !strcmp(w[1], "add");
        if ((!add && strcmp(w[1], "del")) || !mac_pton(w[2], e.mac) ||
            kstrtou32(w[3], 10, &vid) || vid > 4095 || !p)
            return -EINVAL;
        if (!t->fdb_set)
            return -EOPNOTSUPP;
        e.vid = (u16)vid;
        e.add = add;
        t->fdb_set(sw, p->hw_port, 0, &e);
        return 0;
    }
    u32 reg, value = 0, mask = 0;
    if ((argc != 1 && argc != 3) || hex(w[0], &reg) ||
        (argc == 3 && (hex(w[1], &value) || hex(w[2], &mask))))
        return -EINVAL;
    if (!t->dump)
        return -EOPNOTSUPP;
    t->dump(sw, SWITCH_DUMP_REG, reg, value, mask);
    return 0;
}

ssize_t control_write(struct file *, const char __user *buf, size_t len, loff_t *)
{
    if (len >= kMaxCommand)
        return -EINVAL;
    char cmd[kMaxCommand];
    if (copy_from_user(cmd, buf, len))
        return -EFAULT;
    cmd[len] = 0;
    char *w[kMaxWords];
    int argc = split(cmd, w);
    if (argc <= 0)
        return -EINVAL;
    struct switch_instance *sw = switch_board_instance();
    if (!sw)
        return -ENODEV;
    int err = run(sw, argc, w);
    return err ? err : (ssize_t)len;
}

const struct proc_ops control_ops = {
    .proc_open = nullptr,
    .proc_read = nullptr,
    .proc_write = control_write,
};

int switch_proc_init(void)
{
    struct proc_dir_entry *dir = proc_mkdir("switch", nullptr);
    if (!dir || !proc_create("board", 0200, dir, &control_ops))
        return -ENOMEM;
    return 0;
}
device_initcall(switch_proc_init);

} // namespace
