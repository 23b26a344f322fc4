// Stand-in of the outside fast-path module: its module record, its export "vlog_message" and the
// events it has received.
#include "platform/modules/pktweave.h"

#include <cstring>

#include "net/core/notify.h"
#include "platform/kernel/bottom_half.h"
#include "platform/kernel/fs/proc_fs.h"
#include "platform/kernel/fs/seq_file.h"
#include "platform/kernel/errno.h"
#include "platform/kernel/export.h"
#include "platform/kernel/printk.h"

namespace {

// Plays a loadable module that logs formatted events into a ring and counts change notifications
// while loaded. pktweave_load puts the module record on the list, adds the export, then clears the
// ring and installs the notification handlers; pktweave_unload takes these down in reverse. Events
// arrive through vlog_message and are read back by index, oldest first, while the counters appear
// in /proc/pktweave.
struct module pktweave_mod;
bool loaded;
struct pktweave_event events[PKTWEAVE_EVENTS_MAX];
unsigned int first, count;
void (*event_hook)(const struct pktweave_event *ev);

// Runs in any context the kernel's callers are in, softirq included: no sleeping, no locks held
// over the hook.
void vlog_message(const struct kernel_log_desc *desc, const char *fmt, va_list args)
{
    // When the ring is full this is the oldest slot: with first 5 and count 32, slot is 37 % 32 =
    // 5, and first then moves on to 6.
    unsigned int slot = (first + count) % PKTWEAVE_EVENTS_MAX;
    if (count == PKTWEAVE_EVENTS_MAX)
        first = (first + 1) % PKTWEAVE_EVENTS_MAX;
    else
        count++;
    struct pktweave_event *ev = &events[slot];
    ev->desc = desc;
    // The kernel's formatter writes at most sizeof(text) bytes with the terminating zero.
    vscnprintf(ev->text, sizeof(ev->text), fmt, args);
    ev->module_refs = module_refcount(&pktweave_mod);
    ev->in_softirq = in_softirq() ? 1 : 0;
    // The hook comes last so that it sees the complete event. The pointer is into the ring, so its
    // contents change once the slot is reused.
    if (event_hook)
        event_hook(ev);
}

struct pktweave_fp_record fp_record;

// Each runs under the lock of the list that changed: it only counts.
void ptype_all_changed(int delta)
{
    // Only the sign of delta matters: one call adds one, whatever the size of the change.
    if (delta > 0)
        fp_record.ptype_all_up++;
    else
        fp_record.ptype_all_down++;
}

void nf_changed(int delta, u8 pf)
{
    if (delta > 0)
        fp_record.nf_up++;
    else
        fp_record.nf_down++;
    fp_record.nf_last_pf = pf;
}

void xfrm_changed(int delta)
{
    if (delta > 0)
        fp_record.xfrm_up++;
    else
        fp_record.xfrm_down++;
}

int pktweave_show(struct seq_file *m, void *v)
{
    (void)v;
    const struct pktweave_fp_record &r = fp_record;
    seq_printf(m, "ptype_all +%u -%u\n", r.ptype_all_up, r.ptype_all_down);
    seq_printf(m, "nf +%u -%u pf %u\n", r.nf_up, r.nf_down, (unsigned)r.nf_last_pf);
    seq_printf(m, "xfrm +%u -%u\n", r.xfrm_up, r.xfrm_down);
    seq_printf(m, "policy_routing %d\n", static_key_count(&policy_routing));
    // This is the number of events kept, so it stops rising at 32.
    seq_printf(m, "events %u\n", count);
    return 0;
}

void listen(bool on)
{
    // Zeroed before the handlers go in, so counting starts from nothing; unloading clears the
    // counters as well.
    fp_record = {};
    fp_ptype_all_changed = on ? ptype_all_changed : nullptr;
    fp_nf_changed = on ? nf_changed : fp_nf_changed_nop;
    fp_xfrm_changed = on ? xfrm_changed : fp_xfrm_changed_nop;
    if (on)
        proc_create_single("pktweave", 0444, nullptr, pktweave_show);
    else
        remove_proc_entry("pktweave", nullptr);
}

const struct kernel_symbol pktweave_syms[] = {
    {"vlog_message", reinterpret_cast<void *>(&vlog_message), 0, &pktweave_mod},
};

} // namespace

int pktweave_load(bool stay_coming)
{
    if (loaded)
        return -EEXIST;
    module_record_init(&pktweave_mod, "pktweave");
    int err = module_list_add(&pktweave_mod);
    if (err)
        return err;
    pktweave_mod.state = MODULE_STATE_COMING;
    err = module_add_exports(&pktweave_mod, pktweave_syms, ARRAY_SIZE(pktweave_syms));
    // The record is already on the module list, so it has to come off again before the error is
    // returned.
    if (err) {
        module_list_del(&pktweave_mod);
        return err;
    }
    loaded = true;
    pktweave_events_clear();
    listen(true);
    if (!stay_coming)
        pktweave_mod.state = MODULE_STATE_LIVE;
    return 0;
}

void pktweave_set_state(enum module_state state)
{
    module_mutex_lock();
    pktweave_mod.state = state;
    module_mutex_unlock();
}

int pktweave_unload(void)
{
    if (!loaded)
        return -ENOENT;
    module_mutex_lock();
    // A module already set to GOING skips try_stop_module. If stopping fails, nothing has been
    // torn down and the module stays loaded.
    int err = pktweave_mod.state == MODULE_STATE_GOING ? 0 : try_stop_module(&pktweave_mod);
    if (!err) {
        listen(false);
        module_remove_exports(&pktweave_mod);
        module_list_del(&pktweave_mod);
        loaded = false;
    }
    module_mutex_unlock();
    return err;
}

bool pktweave_loaded(void) { return loaded; }
struct module *pktweave_module(void) { return &pktweave_mod; }

const struct pktweave_fp_record *pktweave_fp(void) { return &fp_record; }

unsigned int pktweave_event_count(void) { return count; }

const struct pktweave_event *pktweave_event(unsigned int index)
{
    if (index >= count)
        return nullptr;
    // Index 0 is the oldest event: with first 6, index 31 gives 37 % 32 = 5, the newest.
    return &events[(first + index) % PKTWEAVE_EVENTS_MAX];
}

void pktweave_events_clear(void) { first = count = 0; }

void pktweave_set_event_hook(void (*hook)(const struct pktweave_event *ev)) { event_hook = hook; }
