// The fast-path module stand-in: load rules and the bounded record of events.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "net/core/kernel_log.h"
#include "platform/kernel/errno.h"
#include "platform/kernel/export.h"
#include "platform/modules/pktweave.h"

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
