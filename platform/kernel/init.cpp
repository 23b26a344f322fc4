// The initcall table and its runner. Registrations form a list in registration order; a level
// run picks that level's entries and orders them by (sublevel, key, registration order).
#include "platform/kernel/init.h"

#include <cstring>

#include "platform/kernel/export.h"
#include "platform/kernel/moduleparam.h"
#include "platform/kernel/printk.h"

extern "C" {
bool initcall_debug;
}
core_param(initcall_debug, initcall_debug, bool, 0644);

namespace {

// Constant-initialised, so registrations from constructors of any translation unit find it ready.
struct initcall_entry *table_head;
struct initcall_entry **table_tail = &table_head;
u32 next_reg_seq = 1;
u32 next_call_seq = 1;

// Ordering within one run: sublevel, then key, then registration.
bool runs_before(const struct initcall_entry *a, const struct initcall_entry *b)
{
    if (a->sublevel != b->sublevel)
        return a->sublevel < b->sublevel;
    if (a->key != b->key)
        return a->key < b->key;
    return a->reg_seq < b->reg_seq;
}

// Runs every not-yet-run entry with a sublevel in [first, last], in order. Picks the next entry
// by a scan each time, so initcalls that register further initcalls are handled too.
void run_sublevels(int first, int last)
{
    for (;;) {
        struct initcall_entry *best = nullptr;
        for (struct initcall_entry *e = table_head; e; e = e->next) {
            if (e->call_seq || e->sublevel < first || e->sublevel > last)
                continue;
            if (!best || runs_before(e, best))
                best = e;
        }
        if (!best)
            return;
        best->call_seq = next_call_seq++;
        best->result = do_one_initcall(best->fn);
    }
}

// Sublevel ranges of the numbered levels 0..7.
const int level_first[8] = {INITCALL_PURE, INITCALL_CORE, INITCALL_POSTCORE, INITCALL_ARCH,
                            INITCALL_SUBSYS, INITCALL_FS, INITCALL_DEVICE, INITCALL_LATE};
const int level_last[8] = {INITCALL_PURE_SYNC, INITCALL_CORE_SYNC, INITCALL_POSTCORE_SYNC,
                           INITCALL_ARCH_SYNC, INITCALL_SUBSYS_SYNC, INITCALL_ROOTFS,
                           INITCALL_DEVICE_SYNC, INITCALL_LATE_SYNC};

} // namespace

extern "C" {

void initcall_register(struct initcall_entry *e)
{
    // Registering an entry twice would close the list into a ring.
    for (struct initcall_entry *i = table_head; i; i = i->next)
        if (i == e)
            return;
    e->reg_seq = next_reg_seq++;
    e->call_seq = 0;
    e->result = 0;
    e->next = nullptr;
    *table_tail = e;
    table_tail = &e->next;
}

int do_one_initcall(initcall_t fn)
{
    if (initcall_debug)
        printk(KERN_DEBUG "calling  %pS @ %i\n", (void *)fn, 1);
    int ret = fn();
    if (initcall_debug)
        printk(KERN_DEBUG "initcall %pS returned %d after %lld usecs\n", (void *)fn, ret, 0ll);
    return ret;
}

void do_initcall_level(int level)
{
    if (level < 0 || level > 7)
        return;
    run_sublevels(level_first[level], level_last[level]);
}

void do_initcalls(void)
{
    for (int level = 0; level < 8; level++)
        do_initcall_level(level);
}

void do_pre_smp_initcalls(void)
{
    run_sublevels(INITCALL_EARLY, INITCALL_EARLY);
}

struct initcall_entry *initcall_first(void)
{
    return table_head;
}

struct initcall_entry *initcall_find(const char *name)
{
    for (struct initcall_entry *e = table_head; e; e = e->next)
        if (!strcmp(e->name, name))
            return e;
    return nullptr;
}

void initcall_table_reset(void)
{
    table_head = nullptr;
    table_tail = &table_head;
    next_call_seq = 1;
}
}
