// Fatal and warning traps: panic and BUG end the process, warnings print their report and go on.
#include <gtest/gtest.h>

#include <algorithm>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/kernel/bug.h"
#include "platform/kernel/printk.h"
#include "tests/support/log_capture.h"

extern "C" {
// Kept out of line and with C linkage, so that the report can name this function as the place of
// the warning. WARN hands back the truth of the condition, 1 for 5, not its value.
__attribute__((noinline)) int kx_warn_site(int cond)
{
    return WARN(cond, "bad value %d\n", cond);
}
// The memory of having warned belongs to this one place in the code, so repeated calls have to
// come through the same function.
__attribute__((noinline)) int kx_warn_once_site(int cond) { return WARN_ON_ONCE(cond); }
}

namespace {

// Runs in the dying process: reports what it was given and the level of the panic line.
void hook_to_stderr(const char *msg)
{
    // Death tests match the child's stderr, so the hook writes there. Record 0 is the oldest one,
    // which makes the panic line the first that must have been logged; -1 would show an empty log.
    std::vector<printk_record> recs = log_records();
    fprintf(stderr, "hook saw <%s> after level %d\n", msg, recs.empty() ? -1 : recs[0].level);
}

// Keeps the order of the records, so t[i] and recs[i] are the same line.
std::vector<std::string> texts()
{
    std::vector<std::string> v;
    for (const printk_record &r : log_records())
        v.emplace_back(r.text, r.len);
    return v;
}

} // namespace

TEST(BugDeathTest, PanicReportsRunsTheHookAndDies)
{
    kx_panic_hook = hook_to_stderr;
    // In the POSIX expressions used here a dot also matches a newline, so .* may skip whole lines.
    // The hook's message comes without the newline of the format.
    EXPECT_DEATH(panic("boom %d\n", 7), "Kernel panic - not syncing: boom 7\n.*Call Trace:\n.*"
                                         "hook saw <boom 7> after level 0\n.*"
                                         "---\\[ end Kernel panic - not syncing: boom 7 \\]---\n");
}

TEST(BugDeathTest, BugAndBugOn)
{
    EXPECT_DEATH(BUG(), "------------\\[ cut here \\]------------\n"
                        "kernel BUG at tests/platform/kernel/bug_test.cpp:[0-9]+!\n");
    int value = 3;
    EXPECT_DEATH(BUG_ON(value == 3), "kernel BUG at tests/platform/kernel/bug_test.cpp:[0-9]+!");
    // Runs in the test process itself: a false condition must let it go on.
    BUG_ON(value == 4);
}

TEST(BugDeathTest, PanicFromThePanicHookStillEnds)
{
    kx_panic_hook = [](const char *) { panic("again"); };
    // Asks for the signal itself, where EXPECT_DEATH would take any failing exit.
    EXPECT_EXIT(panic("first"), testing::KilledBySignal(SIGABRT),
                "not syncing: first\n.*Kernel panic - not syncing: again\n");
}

TEST(Warn, FalseConditionIsSilent)
{
    EXPECT_EQ(0, kx_warn_site(0));
    EXPECT_EQ(0, WARN_ON(0));
    EXPECT_EQ(0u, kx_warn_count());
    EXPECT_TRUE(log_records().empty());
    EXPECT_STREQ("Not tainted", print_tainted());
}

TEST(Warn, ReportOfAWarning)
{
    EXPECT_EQ(1, kx_warn_site(5));
    EXPECT_EQ(1u, kx_warn_count());
    std::vector<printk_record> recs = log_records();
    std::vector<std::string> t = texts();
    // Stops the test before the fixed indexes below could run past the end.
    ASSERT_GE(t.size(), 9u);
    EXPECT_EQ(CUT_HERE, t[0]);
    EXPECT_TRUE(testing::internal::RE::FullMatch(
        t[1], "WARNING: CPU: 0 PID: [0-9]+ at tests/platform/kernel/bug_test.cpp:[0-9]+ "
              "kx_warn_site\\+0x[0-9a-f]+/0x[0-9a-f]+\n"))
        << t[1];
    EXPECT_EQ(LOGLEVEL_WARNING, recs[1].level);
    EXPECT_EQ("bad value 5\n", t[2]);
    EXPECT_EQ("Modules linked in:\n", t[3]);
    // The report still says "Not tainted": the taint of this warning shows from the next report
    // on.
    EXPECT_TRUE(testing::internal::RE::FullMatch(t[4], "CPU: 0 PID: [0-9]+ Comm: swapper/0 Not tainted 5.6.3 #1\n")) << t[4];
    // The stack words and the call trace of the warning's context, then the end marker.
    EXPECT_EQ(0u, t[5].find("Stack :")) << t[5];
    // Searched for, since the number of stack lines before it is not fixed.
    EXPECT_NE(t.end(), std::find(t.begin() + 5, t.end(), "Call Trace:\n"));
    EXPECT_EQ("\n", t[t.size() - 2]);
    EXPECT_TRUE(testing::internal::RE::FullMatch(t.back(), "---\\[ end trace [0-9a-f]{16} \\]---\n"))
        << t.back();
    // The warning taints the kernel for every later report.
    EXPECT_STREQ("Tainted: G        W        ", print_tainted());
}

TEST(Warn, OnceVariantsReportOnce)
{
    EXPECT_EQ(1, kx_warn_once_site(1));
    // The second call prints nothing but still returns the condition.
    EXPECT_EQ(1, kx_warn_once_site(1));
    EXPECT_EQ(0, kx_warn_once_site(0));
    EXPECT_EQ(1u, kx_warn_count());
    for (int i = 0; i < 3; i++)
        EXPECT_TRUE(WARN_ONCE(true, "once %d\n", i));
    // One report from the function above and one from the loop, whose three rounds share one
    // place; the text kept is that of round 0.
    EXPECT_EQ(2u, kx_warn_count());
    EXPECT_EQ(1, log_count("once "));
    EXPECT_TRUE(log_contains("once 0\n"));
}

namespace {
int g_traces;
void trace_printer() { g_traces++; printk("{custom trace}\n"); }
} // namespace

TEST(Warn, DumpStackUsesTheInstalledTracePrinter)
{
    kx_show_stack_hook = trace_printer;
    dump_stack();
    // Taken out again so that later dumps do not call this printer.
    kx_show_stack_hook = nullptr;
    EXPECT_EQ(1, g_traces);
    EXPECT_TRUE(log_contains("{custom trace}\n"));
    EXPECT_FALSE(log_contains("Call Trace:"));
}
