// Static keys: counting rules of enable/disable/inc/dec, and flipping through the symbol table.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/kernel/export.h"
#include "platform/kernel/jump_label.h"
#include "platform/kernel/printk.h"

extern "C" {
DEFINE_STATIC_KEY_FALSE(test_false_key);
DEFINE_STATIC_KEY_TRUE(test_true_key);
EXPORT_SYMBOL(test_false_key);
}

namespace {

// Scans the ring from its first sequence number up to the next one to be written, skipping records
// that cannot be read, and matches text as a substring.
bool log_has(const char *text)
{
    printk_record rec;
    for (u64 s = log_ring_first_seq(); s < log_ring_next_seq(); s++)
        if (log_ring_read(s, &rec) && strstr(rec.text, text))
            return true;
    return false;
}

} // namespace

TEST(StaticKey, InitialStates)
{
    EXPECT_FALSE(static_branch_unlikely(&test_false_key));
    // likely and unlikely differ only as hints; both report the same key state.
    EXPECT_FALSE(static_branch_likely(&test_false_key));
    EXPECT_TRUE(static_branch_likely(&test_true_key));
    EXPECT_EQ(1, static_key_count(&test_true_key));
    static struct static_key plain = STATIC_KEY_INIT_FALSE;
    EXPECT_FALSE(static_key_false(&plain));
    static_key_slow_inc(&plain);
    EXPECT_TRUE(static_key_true(&plain));
}

TEST(StaticKey, IncDecCountAndEnableDisableSetOneOrZero)
{
    // The counter covers all keys, so the checks below use the difference from this value.
    u32 flips = jump_label_update_count();
    static_branch_inc(&test_false_key);
    static_branch_inc(&test_false_key);
    EXPECT_EQ(2, static_key_count(&test_false_key));
    EXPECT_EQ(flips + 1, jump_label_update_count()); // only 0 -> 1 flips the branch

    // enable on a counted key leaves the count; disable only acts on a count of exactly 1.
    static_branch_enable(&test_false_key);
    EXPECT_EQ(2, static_key_count(&test_false_key));
    static_branch_disable(&test_false_key);
    EXPECT_EQ(2, static_key_count(&test_false_key));
    EXPECT_TRUE(static_branch_unlikely(&test_false_key));

    static_branch_dec(&test_false_key);
    EXPECT_TRUE(static_key_enabled(&test_false_key));
    // The step from 1 to 0 is the second flip; going from 2 to 1 was none.
    static_branch_dec(&test_false_key);
    EXPECT_FALSE(static_key_enabled(&test_false_key));
    EXPECT_EQ(flips + 2, jump_label_update_count());

    static_branch_enable(&test_false_key);
    // Enabling twice leaves the count at 1, so a single disable turns the key off.
    static_branch_enable(&test_false_key);
    EXPECT_EQ(1, static_key_count(&test_false_key));
    static_branch_disable(&test_false_key);
    EXPECT_EQ(0, static_key_count(&test_false_key));

    // Unbalanced: warned about, and the key stays off.
    log_ring_clear();
    static_branch_dec(&test_false_key);
    EXPECT_TRUE(log_has("jump label: negative count!"));
    EXPECT_EQ(0, static_key_count(&test_false_key));
    // Reaching 1 shows that the unbalanced dec had not stored -1.
    static_branch_inc(&test_false_key);
    EXPECT_EQ(1, static_key_count(&test_false_key));
}

TEST(StaticKey, ModuleFlipsExportedKeyByName)
{
    const kernel_symbol *sym = find_kernel_symbol("test_false_key");
    ASSERT_NE(nullptr, sym);
    // addr is the address of the key itself, so changes made through it show in test_false_key.
    // This works from a count of 0 or 1; disable would leave a higher count standing.
    struct static_key_false *key = (struct static_key_false *)sym->addr;
    static_branch_enable(key);
    EXPECT_TRUE(static_branch_unlikely(&test_false_key));
    static_branch_disable(key);
    EXPECT_FALSE(static_branch_unlikely(&test_false_key));
}
