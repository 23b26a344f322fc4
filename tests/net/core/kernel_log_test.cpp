// The event log bridge: events reach "vlog_message" only while a live module provides it, with the
// call site's own descriptor, and the module cannot go while an event is being handled.
#include <gtest/gtest.h>

#include "net/core/kernel_log.h"
#include "platform/kernel/bottom_half.h"
#include "platform/kernel/errno.h"
#include "platform/kernel/module.h"
#include "platform/modules/pktweave.h"
#include "tests/support/log_capture.h"

namespace {

const struct kernel_log_desc site_a = {61, 2, 0};
const struct kernel_log_desc site_b = {61, 2, 0};

void send_a(int ifindex) { kernel_log_message(&site_a, "*%08x: tx loop on interface (1)", ifindex); }

} // namespace

TEST(KernelLogMessage, WithoutProviderNothingHappens)
{
    log_reset();
    send_a(3);
    EXPECT_EQ(log_text(), ""); // nothing goes to the kernel log instead
    ASSERT_EQ(pktweave_load(), 0);
    ASSERT_EQ(pktweave_unload(), 0);
    send_a(3);
    EXPECT_EQ(pktweave_event_count(), 0u);
}

TEST(KernelLogMessage, LoadingBetweenTwoEventsMakesTheSecondArrive)
{
    send_a(1);
    ASSERT_EQ(pktweave_load(), 0);
    send_a(0x2a);
    kernel_log_message(&site_b, "connection tracking table full");
    send_a(0x2a);
    ASSERT_EQ(pktweave_event_count(), 3u);
    EXPECT_STREQ(pktweave_event(0)->text, "*0000002a: tx loop on interface (1)");
    EXPECT_STREQ(pktweave_event(1)->text, "connection tracking table full");
    // Each site's own record, the same on every call from that site.
    EXPECT_EQ(pktweave_event(0)->desc, &site_a);
    EXPECT_EQ(pktweave_event(1)->desc, &site_b);
    EXPECT_EQ(pktweave_event(2)->desc, &site_a);
    // The look-up's reference is held during the call and dropped after it.
    EXPECT_EQ(pktweave_event(0)->module_refs, 1);
    EXPECT_EQ(module_refcount(pktweave_module()), 0);
    pktweave_unload();
}

TEST(KernelLogMessage, ModuleComingOrGoingFindsNoProvider)
{
    ASSERT_EQ(pktweave_load(true), 0); // still initialising
    send_a(1);
    EXPECT_EQ(pktweave_event_count(), 0u);
    pktweave_set_state(MODULE_STATE_LIVE);
    send_a(2);
    EXPECT_EQ(pktweave_event_count(), 1u);
    pktweave_set_state(MODULE_STATE_GOING);
    send_a(3);
    EXPECT_EQ(pktweave_event_count(), 1u);
    EXPECT_EQ(module_refcount(pktweave_module()), 0);
    pktweave_unload();
}

TEST(KernelLogMessage, ModuleCannotUnloadDuringTheCall)
{
    static int unload_result;
    ASSERT_EQ(pktweave_load(), 0);
    pktweave_set_event_hook([](const struct pktweave_event *) { unload_result = pktweave_unload(); });
    send_a(5);
    pktweave_set_event_hook(nullptr);
    EXPECT_EQ(unload_result, -EWOULDBLOCK);
    EXPECT_TRUE(pktweave_loaded());
    EXPECT_EQ(pktweave_unload(), 0);
}

TEST(KernelLogMessage, WorksWithBottomHalvesDisabled)
{
    ASSERT_EQ(pktweave_load(), 0);
    local_bh_disable();
    kernel_log_message(&site_b, "possible SYN flooding on tcp port %d", 8080);
    local_bh_enable();
    ASSERT_EQ(pktweave_event_count(), 1u);
    EXPECT_STREQ(pktweave_event(0)->text, "possible SYN flooding on tcp port 8080");
    EXPECT_EQ(pktweave_event(0)->in_softirq, 1);
    pktweave_unload();
}
