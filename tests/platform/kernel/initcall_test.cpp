// Initcalls: run order by level, ordering key and registration, and the recorded results.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/kernel/errno.h"
#include "platform/kernel/init.h"
#include "platform/kernel/printk.h"

namespace {

// Checks the order in which initcalls run by letting each test function append its own word to
// this shared string, which is then compared as a whole. The macros register the functions before
// the tests start, and the first test inspects the table as they left it. The tests that run the
// calls first empty the table and register just the entries they need. They also clear the string,
// since it carries over from one test to the next.
std::string trail;

int t_device(void) { trail += "device "; return 0; }
int t_core(void) { trail += "core "; return 0; }
int t_arch_late_key(void) { trail += "arch20 "; return 0; }
int t_arch_a(void) { trail += "archA "; return 0; }
// Fails on purpose, to show that an error is recorded and does not stop the calls after it.
int t_arch_b(void) { trail += "archB "; return -ENODEV; }
int t_arch_early_key(void) { trail += "arch-5 "; return 0; }
int t_rootfs(void) { trail += "rootfs "; return 0; }
int t_fs_sync(void) { trail += "fs_sync "; return 0; }
int t_fs(void) { trail += "fs "; return 0; }
int t_late(void) { trail += "late "; return 0; }
int t_early(void) { trail += "early "; return 0; }
int t_module(void) { trail += "module "; return 0; }

// Registration order here is deliberately not run order.
device_initcall(t_device);
core_initcall(t_core);
arch_initcall_order(t_arch_late_key, 20);
arch_initcall(t_arch_a);
arch_initcall(t_arch_b);
arch_initcall_order(t_arch_early_key, -5);
rootfs_initcall(t_rootfs);
fs_initcall_sync(t_fs_sync);
fs_initcall(t_fs);
late_initcall(t_late);
early_initcall(t_early);
module_init(t_module);

// Leaves only this file's registrations in the table, in their original order.
void keep_only_this_file()
{
    // The order of this array becomes the registration order, which breaks ties between equal
    // keys: archA before archB, device before module.
    struct initcall_entry *mine[] = {
        &__initcall_entry_t_device, &__initcall_entry_t_core, &__initcall_entry_t_arch_late_key,
        &__initcall_entry_t_arch_a, &__initcall_entry_t_arch_b,
        &__initcall_entry_t_arch_early_key, &__initcall_entry_t_rootfs,
        &__initcall_entry_t_fs_sync, &__initcall_entry_t_fs, &__initcall_entry_t_late,
        &__initcall_entry_t_early, &__initcall_entry_t_module,
    };
    // Without the reset, initcalls registered elsewhere in the test program would run too.
    // Registering again also lets entries that an earlier test ran be run once more.
    initcall_table_reset();
    for (struct initcall_entry *e : mine)
        initcall_register(e);
    trail.clear();
}

} // namespace

TEST(Initcall, MacrosRegisterInLinkOrder)
{
    struct initcall_entry *a = initcall_find("t_arch_a");
    struct initcall_entry *b = initcall_find("t_arch_b");
    ASSERT_NE(nullptr, a);
    ASSERT_NE(nullptr, b);
    EXPECT_LT(a->reg_seq, b->reg_seq);
    EXPECT_EQ(INITCALL_ARCH, a->sublevel);
    EXPECT_EQ(20, initcall_find("t_arch_late_key")->key);
    EXPECT_EQ(INITCALL_DEVICE, initcall_find("t_module")->sublevel);
    // A sequence of 0 means the call has not run yet.
    EXPECT_EQ(0u, a->call_seq);
}

TEST(Initcall, RunByLevelThenKeyThenRegistration)
{
    keep_only_this_file();
    // Early calls have a pass of their own; do_initcalls does not run them.
    do_pre_smp_initcalls();
    EXPECT_EQ("early ", trail);
    trail.clear();
    do_initcalls();
    // Within the arch level the keys sort as -5, 0, 0, 20. fs runs before fs_sync although it was
    // registered after it, because the sublevel counts first.
    EXPECT_EQ("core arch-5 archA archB arch20 fs fs_sync rootfs device module late ", trail);

    EXPECT_EQ(-ENODEV, initcall_find("t_arch_b")->result);
    EXPECT_EQ(0, initcall_find("t_arch_a")->result);
    EXPECT_LT(initcall_find("t_arch_a")->call_seq, initcall_find("t_arch_b")->call_seq);

    // Each runs once: a second pass finds nothing left to do.
    trail.clear();
    do_initcalls();
    EXPECT_EQ("", trail);
}

TEST(Initcall, OneLevelAtATime)
{
    keep_only_this_file();
    do_initcall_level(3);
    EXPECT_EQ("arch-5 archA archB arch20 ", trail);
    trail.clear();
    do_initcall_level(5);
    // Level 5 holds three sublevels: fs, its sync step and rootfs.
    EXPECT_EQ("fs fs_sync rootfs ", trail);
    trail.clear();
    do_initcall_level(8); // no such level
    EXPECT_EQ("", trail);
}

namespace {

int t_added_late(void) { trail += "added "; return 0; }
// Filled in by hand instead of by a macro, so it enters the table only when t_registers_more adds
// it.
struct initcall_entry added = {t_added_late, "t_added_late", INITCALL_LATE, 0, 0, 0, 0, nullptr};
int t_registers_more(void)
{
    trail += "registrar ";
    // Adds an entry while the table is being walked. It still runs in the same pass because its
    // level comes after this one.
    initcall_register(&added);
    return 0;
}
struct initcall_entry registrar = {t_registers_more, "t_registers_more", INITCALL_SUBSYS, 0, 0,
                                   0, 0, nullptr};

bool log_has(const char *text)
{
    printk_record rec;
    // The next sequence number is one past the newest record, so the loop stops before it.
    for (u64 s = log_ring_first_seq(); s < log_ring_next_seq(); s++)
        if (log_ring_read(s, &rec) && strstr(rec.text, text))
            return true;
    return false;
}

} // namespace

TEST(Initcall, RegistrationDuringBootAndDebugLines)
{
    initcall_table_reset();
    initcall_register(&registrar);
    trail.clear();
    // Old records would otherwise spoil the check that no debug line was printed.
    log_ring_clear();
    do_initcalls();
    EXPECT_EQ("registrar added ", trail);
    EXPECT_FALSE(log_has("calling  "));

    initcall_table_reset();
    initcall_register(&registrar);
    initcall_debug = true;
    do_initcalls();
    // The flag is global, so it is put back before later tests run.
    initcall_debug = false;
    EXPECT_TRUE(log_has("calling  "));
    EXPECT_TRUE(log_has("returned 0 after"));
}
