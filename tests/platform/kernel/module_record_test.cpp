// Module records: reference rules, the list of modules and address ownership.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/kernel/errno.h"
#include "platform/kernel/module.h"
#include "tests/support/log_capture.h"

TEST(ModuleRecord, StatesAndLayoutAsOnTheBoard)
{
    EXPECT_EQ(0, MODULE_STATE_LIVE);
    EXPECT_EQ(1, MODULE_STATE_COMING);
    EXPECT_EQ(2, MODULE_STATE_GOING);
    EXPECT_EQ(3, MODULE_STATE_UNFORMED);
    EXPECT_EQ(60, MODULE_NAME_LEN);
    EXPECT_EQ(nullptr, THIS_MODULE);

    struct module mod;
    module_record_init(&mod, "a_name_that_is_far_too_long_for_the_record_of_a_module_really");
    EXPECT_EQ(MODULE_STATE_UNFORMED, mod.state);
    EXPECT_EQ(0, module_refcount(&mod));
    EXPECT_EQ((size_t)MODULE_NAME_LEN - 1, strlen(mod.name));
}

TEST(ModuleRecord, ReferencesFollowTheState)
{
    struct module mod;
    module_record_init(&mod, "m");
    mod.state = MODULE_STATE_LIVE;
    EXPECT_TRUE(try_module_get(&mod));
    __module_get(&mod);
    EXPECT_EQ(2, module_refcount(&mod));
    EXPECT_EQ(-EWOULDBLOCK, try_stop_module(&mod));
    EXPECT_EQ(2, module_refcount(&mod));
    module_put(&mod);
    module_put(&mod);

    // A coming module can be held; a going one cannot.
    mod.state = MODULE_STATE_COMING;
    EXPECT_TRUE(try_module_get(&mod));
    module_put(&mod);
    EXPECT_EQ(0, try_stop_module(&mod));
    EXPECT_EQ(MODULE_STATE_GOING, mod.state);
    EXPECT_FALSE(try_module_get(&mod));
    // Once stopped it stays unobtainable even if the state were set back.
    mod.state = MODULE_STATE_LIVE;
    EXPECT_FALSE(try_module_get(&mod));

    EXPECT_TRUE(try_module_get(nullptr));
    module_put(nullptr);
}

TEST(ModuleRecord, PutWithoutReferenceWarns)
{
    struct module mod;
    module_record_init(&mod, "m");
    mod.state = MODULE_STATE_LIVE;
    EXPECT_EQ(0, try_stop_module(&mod));
    log_reset();
    module_put(&mod);
    EXPECT_TRUE(log_contains("WARNING: CPU: 0 PID: ") && log_contains(" at platform/kernel/module.cpp:"));
}

TEST(ModuleRecord, ListLookupAndAddresses)
{
    static char core_a[512], init_a[128], core_b[64], outside[16];
    struct module a, b;
    module_record_init(&a, "alpha");
    module_record_init(&b, "beta");
    a.core_layout = {core_a, sizeof(core_a), 256, 384, 0};
    a.init_layout = {init_a, sizeof(init_a), 64, 64, 0};
    b.core_layout = {core_b, sizeof(core_b), 64, 64, 0};
    ASSERT_EQ(0, module_list_add(&a));
    ASSERT_EQ(0, module_list_add(&b));
    struct module dup;
    module_record_init(&dup, "alpha");
    EXPECT_EQ(-EEXIST, module_list_add(&dup));

    // UNFORMED modules are invisible to lookups.
    EXPECT_EQ(nullptr, find_module("alpha"));
    EXPECT_EQ(nullptr, __module_address((unsigned long)core_a));
    a.state = MODULE_STATE_LIVE;
    b.state = MODULE_STATE_COMING;
    EXPECT_EQ(&a, find_module("alpha"));
    EXPECT_EQ(&b, find_module("beta"));
    EXPECT_EQ(nullptr, find_module("gamma"));

    struct Case { const char *p; struct module *owner; bool text; };
    const Case cases[] = {
        {core_a, &a, true},
        {core_a + 255, &a, true},
        {core_a + 256, &a, false},
        {core_a + 511, &a, false},
        {init_a + 63, &a, true},
        {init_a + 64, &a, false},
        {core_b + 10, &b, true},
        {outside, nullptr, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.p - core_a);
        EXPECT_EQ(c.owner, __module_address((unsigned long)c.p));
        EXPECT_EQ(c.text, is_module_text_address((unsigned long)c.p));
    }

    log_reset();
    print_modules();
    EXPECT_EQ("Modules linked in: beta(+) alpha\n", log_text());

    module_list_del(&b);
    EXPECT_EQ(nullptr, find_module("beta"));
    module_list_del(&a);
    EXPECT_EQ(nullptr, module_list_first());
}
