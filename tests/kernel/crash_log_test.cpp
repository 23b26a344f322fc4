// The crash-log exports: panic notifiers on the panic path and the copy of the newest log text.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kernel/panic.h"
#include "kernel/printk.h"
#include "platform/kernel/bug.h"
#include "platform/kernel/errno.h"
#include "platform/kernel/export.h"
#include "platform/kernel/printk.h"
#include "tests/support/log_capture.h"

namespace {

// Checks panic notifiers on the panic path and the text that get_some_log leaves in a caller's
// buffer. The panics run in the child processes of death tests, with on_panic as the observer. The
// log cases print records, rebuild the expected text from the ring with formatted() and compare it
// with the buffer. The log and printk_time are global, so SetUp resets both before each of these
// cases.
int g_calls;
unsigned long g_event;
std::string g_msg;

int on_panic(struct notifier_block *, unsigned long event, void *data)
{
    g_calls++;
    g_event = event;
    g_msg = (const char *)data;
    // Stderr carries the evidence, since globals set in the death test's child are lost to the
    // parent.
    fprintf(stderr, "notified %lu %s\n", event, (const char *)data);
    return NOTIFY_DONE;
}

TEST(PanicNotifier, RegisteredBlockRunsOnPanicWithEventZeroAndTheMessage)
{
    static notifier_block nb = {on_panic, nullptr, 0};
    ASSERT_EQ(register_panic_notifier(&nb), 0);
    // The message arrives already formatted. Only the child panics, so the block stays registered
    // in the parent and the unregistering below succeeds.
    EXPECT_DEATH(panic("disk %d gone", 3), "notified 0 disk 3 gone");
    EXPECT_EQ(unregister_panic_notifier(&nb), 0);
    EXPECT_DEATH(panic("again"), "end Kernel panic");
    EXPECT_NE(find_kernel_symbol("register_panic_notifier"), nullptr);
    EXPECT_NE(find_kernel_symbol("unregister_panic_notifier"), nullptr);
    EXPECT_NE(find_kernel_symbol("get_some_log"), nullptr);
}

TEST(PanicNotifier, UnregisteringAnUnknownBlockIsNotFoundAndChangesNothing)
{
    notifier_block on = {on_panic, nullptr, 0};
    // Has the same contents as `on`, so a removal that matched by callback and not by address
    // would be caught.
    notifier_block never = {on_panic, nullptr, 0};
    ASSERT_EQ(register_panic_notifier(&on), 0);
    EXPECT_EQ(unregister_panic_notifier(&never), -ENOENT);
    // The registered block is still there: removing it succeeds once.
    EXPECT_EQ(unregister_panic_notifier(&on), 0);
    EXPECT_EQ(unregister_panic_notifier(&on), -ENOENT);
}

struct GetSomeLog : ::testing::Test {
    void SetUp() override
    {
        log_reset();
        printk_time = false;
    }
    // The readers' text of every record from `from` on.
    static std::string formatted(u64 from)
    {
        std::string s;
        printk_record rec;
        char line[2048];
        // Reads until the ring has no record at `seq`. The text follows the current printk_time,
        // so call this under the same setting as get_some_log.
        for (u64 seq = from; log_ring_read(seq, &rec); seq++)
            s.append(line, log_record_format(&rec, printk_time, line, sizeof(line)));
        return s;
    }
};

TEST_F(GetSomeLog, KeepsTheNewestWholeRecordsAtTheStartThenZeros)
{
    printk_time = true;
    // Every seventh record is longer, so the cut does not fall at a multiple of one fixed record
    // length.
    for (int i = 0; i < 200; i++)
        printk("record %03d %s\n", i, i % 7 ? "short" : "a rather longer line of padding text");
    std::string all = formatted(log_ring_first_seq());
    ASSERT_GT(all.size(), 8000u);

    static char buf[4096];
    // The filler proves that the zeros checked below were written by get_some_log.
    memset(buf, 'x', sizeof(buf));
    get_some_log(buf, sizeof(buf));
    size_t n = strnlen(buf, sizeof(buf));
    ASSERT_GT(n, 3000u);
    std::string kept(buf, n);
    // A suffix of the whole text that starts at a record boundary.
    EXPECT_EQ(all.compare(all.size() - n, n, kept), 0);
    // The byte just before the kept part ends the previous record, so no record was cut in two.
    EXPECT_EQ(all[all.size() - n - 1], '\n');
    EXPECT_EQ(kept[0], '[');
    EXPECT_NE(kept.find("record 199 short\n"), std::string::npos);
    for (size_t i = n; i < sizeof(buf); i++)
        ASSERT_EQ(buf[i], 0) << i; // no scratch left behind from the measuring pass
}

TEST_F(GetSomeLog, ClearedLogAndCallerPrefixWithoutTime)
{
    printk("old one\n");
    printk("a long old line that only the measuring pass would leave behind in the buffer\n");
    syslog_clear();
    char buf[256];
    memset(buf, 'x', sizeof(buf));
    get_some_log(buf, sizeof(buf));
    // Nothing was printed since the clear, so the whole buffer must be zero.
    for (char c : buf)
        ASSERT_EQ(c, 0);

    printk("new\n");
    get_some_log(buf, sizeof(buf));
    EXPECT_EQ(std::string(buf), formatted(log_ring_clear_seq()));
    EXPECT_EQ(buf[0], '[');
    // With time off the prefix still names the caller, T for a task or C for a CPU, perhaps after
    // padding spaces.
    EXPECT_EQ(buf[1] == 'T' || buf[1] == 'C' || buf[1] == ' ', true) << buf;
    EXPECT_NE(strstr(buf, "] new\n"), nullptr);
    EXPECT_EQ(strstr(buf, "old"), nullptr);
}

TEST_F(GetSomeLog, TextFillingTheBufferExactlyHasNoTerminatingZero)
{
    printk("first\n");
    printk("second\n");
    std::string all = formatted(log_ring_first_seq());
    // Sized to the text with no spare byte, so the result must not be read as a C string.
    std::string buf(all.size(), 'x');
    get_some_log(buf.data(), (unsigned int)buf.size());
    EXPECT_EQ(buf, all);
    // One byte short: the older record goes whole.
    std::string small(all.size() - 1, 'x');
    get_some_log(small.data(), (unsigned int)small.size());
    std::string second = formatted(log_ring_first_seq() + 1);
    EXPECT_EQ(small.substr(0, second.size()), second);
    // The space left by the dropped record, one byte less than its length, must be all zeros.
    EXPECT_EQ(small.find_first_not_of('\0', second.size()), std::string::npos);
}

} // namespace
