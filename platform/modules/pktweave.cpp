// Stand-in of the outside fast-path module: its module record, its export "vlog_message" and the
// events it has received.
#include "platform/modules/pktweave.h"

#include <cstring>

#include "platform/kernel/bottom_half.h"
#include "platform/kernel/errno.h"
#include "platform/kernel/export.h"
#include "platform/kernel/printk.h"

namespace {

struct module pktweave_mod;
bool loaded;
struct pktweave_event events[PKTWEAVE_EVENTS_MAX];
unsigned int first, count;
void (*event_hook)(const struct pktweave_event *ev);

// Runs in any context the kernel's callers are in, softirq included: no sleeping, no locks held
// over the hook.
void vlog_message(const struct kernel_log_desc *desc, const char *fmt, va_list args)
{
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
    if (event_hook)
        event_hook(ev);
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
    if (err) {
        module_list_del(&pktweave_mod);
        return err;
    }
    loaded = true;
    pktweave_events_clear();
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
    int err = pktweave_mod.state == MODULE_STATE_GOING ? 0 : try_stop_module(&pktweave_mod);
    if (!err) {
        module_remove_exports(&pktweave_mod);
        module_list_del(&pktweave_mod);
        loaded = false;
    }
    module_mutex_unlock();
    return err;
}

bool pktweave_loaded(void) { return loaded; }
struct module *pktweave_module(void) { return &pktweave_mod; }

unsigned int pktweave_event_count(void) { return count; }

const struct pktweave_event *pktweave_event(unsigned int index)
{
    if (index >= count)
        return nullptr;
    return &events[(first + index) % PKTWEAVE_EVENTS_MAX];
}

void pktweave_events_clear(void) { first = count = 0; }

void pktweave_set_event_hook(void (*hook)(const struct pktweave_event *ev)) { event_hook = hook; }
