// The ARP proc files of each namespace: /proc/net/arp with ARP flags and its twin /proc/net/arpn
// with each entry's raw NUD state, both from one show routine.
#include <cstdio>

#include "net/core/neighbour.h"
#include "platform/kernel/errno.h"
#include "platform/kernel/export.h"
#include "platform/kernel/fs/proc_fs.h"
#include "platform/kernel/init.h"
#include "platform/kernel/printk.h"
#include "platform/net/neigh_tables.h"

#define ATF_COM 0x02
#define ATF_PERM 0x04
#define ATF_PUBL 0x08
#define HBUFFERLEN 30

namespace {

void arp_format_neigh_entry(struct seq_file *seq, struct neighbour *n, bool raw_state)
{
    char hbuffer[HBUFFERLEN];
    int k = 0;
    struct net_device *dev = n->dev;
    int hatype = dev->type;
    read_lock(&n->lock);
    for (int j = 0; j < dev->addr_len && j < 9 && k < HBUFFERLEN - 3; j++) {
        if (j)
            hbuffer[k++] = ':';
        k += snprintf(hbuffer + k, (size_t)(HBUFFERLEN - k), "%02x", n->ha[j]);
    }
    hbuffer[k] = '\0';
    unsigned int third;
    if (raw_state)
        third = n->nud_state;
    else
        third = (n->nud_state & NUD_PERMANENT) ? ATF_PERM | ATF_COM : (n->nud_state & NUD_VALID) ? ATF_COM : 0;
    char tbuf[16];
    scnprintf(tbuf, sizeof(tbuf), "%pI4", n->primary_key);
    seq_printf(seq, "%-16s 0x%-10x0x%-10x%-17s     *        %s\n", tbuf, hatype, third, hbuffer, dev->name);
    read_unlock(&n->lock);
}

void arp_format_pneigh_entry(struct seq_file *seq, struct pneigh_entry *n, bool raw_state)
{
    struct net_device *dev = n->dev;
    int hatype = dev ? dev->type : 0;
    char tbuf[16];
    scnprintf(tbuf, sizeof(tbuf), "%pI4", n->key);
    seq_printf(seq, "%-16s 0x%-10x0x%-10x%s     *        %s\n", tbuf, hatype,
               raw_state ? NUD_PERMANENT : ATF_PUBL | ATF_PERM, "00:00:00:00:00:00", dev ? dev->name : "*");
}

int arp_seq_show(struct seq_file *seq, void *v)
{
    const struct neigh_seq_state *state = static_cast<const struct neigh_seq_state *>(seq->private_data);
    bool raw_state = state->flags & NEIGH_SEQ_RAW_STATE;
    if (v == SEQ_START_TOKEN) {
        seq_printf(seq, "IP address       HW type     %s       HW address            Mask     Device\n",
                   raw_state ? "State" : "Flags");
    } else if (state->flags & NEIGH_SEQ_IS_PNEIGH) {
        arp_format_pneigh_entry(seq, static_cast<struct pneigh_entry *>(v), raw_state);
    } else {
        arp_format_neigh_entry(seq, static_cast<struct neighbour *>(v), raw_state);
    }
    return 0;
}

void *arp_seq_start(struct seq_file *seq, loff_t *pos)
{
    return neigh_seq_start(seq, pos, &arp_tbl, NEIGH_SEQ_SKIP_NOARP);
}

void *arpn_seq_start(struct seq_file *seq, loff_t *pos)
{
    return neigh_seq_start(seq, pos, &arp_tbl, NEIGH_SEQ_SKIP_NOARP | NEIGH_SEQ_RAW_STATE);
}

const struct seq_operations arp_seq_ops = {
    .start = arp_seq_start,
    .stop = neigh_seq_stop,
    .next = neigh_seq_next,
    .show = arp_seq_show,
};

const struct seq_operations arpn_seq_ops = {
    .start = arpn_seq_start,
    .stop = neigh_seq_stop,
    .next = neigh_seq_next,
    .show = arp_seq_show,
};

// Partial: namespaces other than the initial one have no /proc/net of their own here; they get
// their files only once one is set up for them.
struct proc_dir_entry *proc_dir_of(struct net *net)
{
    return net_eq(net, &init_net) ? proc_net_entry() : net->proc_net;
}

int arp_net_init(struct net *net)
{
    struct proc_dir_entry *dir = proc_dir_of(net);
    if (!dir)
        return 0;
    if (!proc_create_seq_private("arp", 0444, dir, &arp_seq_ops, sizeof(struct neigh_seq_state), net))
        return -ENOMEM;
    // /proc/net/arp stays when its twin cannot be made; the namespace's set-up fails either way.
    if (!proc_create_seq_private("arpn", 0444, dir, &arpn_seq_ops, sizeof(struct neigh_seq_state), net))
        return -ENOMEM;
    return 0;
}

void arp_net_exit(struct net *net)
{
    struct proc_dir_entry *dir = proc_dir_of(net);
    if (!dir)
        return;
    remove_proc_entry("arp", dir);
    remove_proc_entry("arpn", dir);
}

struct pernet_operations arp_net_ops = {
    .list = LIST_HEAD_INIT(arp_net_ops.list),
    .init = arp_net_init,
    .exit = arp_net_exit,
};

bool arp_ready;

} // namespace

extern "C" int arp_init(void)
{
    if (arp_ready)
        return 0;
    arp_ready = true;
    neigh_tables_setup();
    return register_pernet_subsys(&arp_net_ops);
}
fs_initcall(arp_init);
