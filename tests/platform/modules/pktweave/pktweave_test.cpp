// The fast-path module stand-in: load rules and the bounded record of events.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "net/core/kernel_log.h"
#include "platform/kernel/errno.h"
#include "platform/kernel/export.h"
#include "net/core/notify.h"
#include "platform/modules/pktweave.h"
#include "platform/net/byteorder.h"
#include "platform/net/etherdevice.h"
#include "platform/net/packet_type.h"
#include "platform/net/xfrm.h"
#include "tests/platform/kernel/fs/fs_test_util.h"

TEST(Pktweave, ExportsVlogMessageOnlyWhileLoaded)
{
    EXPECT_EQ(find_symbol("vlog_message", nullptr, nullptr), nullptr);
    ASSERT_EQ(pktweave_load(), 0);
    EXPECT_EQ(pktweave_load(), -EEXIST);
    struct module *owner = nullptr;
    EXPECT_NE(find_symbol("vlog_message", &owner, nullptr), nullptr);
    EXPECT_EQ(owner, pktweave_module());
    EXPECT_EQ(pktweave_unload(), 0);
    EXPECT_EQ(find_symbol("vlog_message", nullptr, nullptr), nullptr);
    EXPECT_EQ(pktweave_unload(), -ENOENT);
}

TEST(Pktweave, LongTextIsCutAndOldEventsMakeRoom)
{
    static const struct kernel_log_desc desc = {10, 2, 0};
    ASSERT_EQ(pktweave_load(), 0);
    std::string longtext(1000, 'x');
    kernel_log_message(&desc, "%s!", longtext.c_str());
    ASSERT_EQ(pktweave_event_count(), 1u);
    EXPECT_EQ(strlen(pktweave_event(0)->text), (size_t)PKTWEAVE_TEXT_MAX - 1);
    EXPECT_EQ(pktweave_event(0)->text[0], 'x');

    for (int i = 0; i < PKTWEAVE_EVENTS_MAX + 3; i++)
        kernel_log_message(&desc, "event %d", i);
    EXPECT_EQ(pktweave_event_count(), (unsigned)PKTWEAVE_EVENTS_MAX);
    // 1 + 35 events: the long one and events 0 to 2 made room.
    EXPECT_STREQ(pktweave_event(0)->text, "event 3");
    EXPECT_EQ(pktweave_event(PKTWEAVE_EVENTS_MAX), nullptr);
    pktweave_unload();
}

TEST(Pktweave, CountsChangeNotificationsWhileLoadedAndShowsThem)
{
    ASSERT_EQ(pktweave_load(), 0);
    struct packet_type tap{};
    tap.type = htons(ETH_P_ALL);
    tap.func = [](struct sk_buff *skb, struct net_device *, struct packet_type *, struct net_device *) {
        kfree_skb(skb);
        return 0;
    };
    dev_add_pack(&tap);
    dev_remove_pack(&tap);
    struct xfrm_policy *pol = xfrm_policy_alloc(&init_net, GFP_KERNEL);
    ASSERT_EQ(xfrm_policy_insert(XFRM_POLICY_IN, pol, 0), 0);
    xfrm_pol_put(pol);
    const struct pktweave_fp_record *r = pktweave_fp();
    EXPECT_EQ(r->ptype_all_up, 1u);
    EXPECT_EQ(r->ptype_all_down, 1u);
    EXPECT_EQ(r->xfrm_up, 2u);
    EXPECT_EQ(read_text("/proc/pktweave"),
              "ptype_all +1 -1\nnf +0 -0 pf 0\nxfrm +2 -0\npolicy_routing 0\nevents 0\n");

    // Gone: the do-nothing functions are back and the file with it.
    ASSERT_EQ(pktweave_unload(), 0);
    EXPECT_EQ(fp_xfrm_changed, fp_xfrm_changed_nop);
    EXPECT_EQ(fp_ptype_all_changed, nullptr);
    EXPECT_EQ(xfrm_policy_delete(pol, XFRM_POLICY_IN), 0);
    EXPECT_EQ(r->xfrm_down, 0u);
    EXPECT_EQ(read_text("/proc/pktweave").rfind("<err", 0), 0u);
}
