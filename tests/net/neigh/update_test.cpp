// State changes of an entry: the reason a request without an address is refused, and the wrapper
// that callers without an acknowledgement use.
#include <gtest/gtest.h>

#include "platform/kernel/errno.h"
#include "platform/net/netlink.h"
#include "tests/net/neigh/neigh_fixture.h"

using namespace neigh_test;

TEST(NeighUpdate, AnAddressIsNeededUntilOneIsKnown)
{
    tables t;
    struct neighbour *n = arp_entry(t.eth, 40);
    const u8 mac[6] = {0x02, 0, 0, 0, 0, 0x40};
    struct netlink_ext_ack extack = {};
    EXPECT_EQ(__neigh_update(n, nullptr, NUD_REACHABLE, NEIGH_UPDATE_F_ADMIN, 0, &extack), -EINVAL);
    ASSERT_NE(extack._msg, nullptr);
    EXPECT_STREQ(extack._msg, "No link layer address given");
    EXPECT_EQ(neigh_update(n, nullptr, NUD_REACHABLE, NEIGH_UPDATE_F_ADMIN, 0), -EINVAL);
    EXPECT_FALSE(n->nud_state & NUD_VALID);

    EXPECT_EQ(neigh_update(n, mac, NUD_REACHABLE, NEIGH_UPDATE_F_ADMIN, 0), 0);
    extack = {};
    // Known now: the request keeps it.
    EXPECT_EQ(__neigh_update(n, nullptr, NUD_STALE, NEIGH_UPDATE_F_ADMIN, 0, &extack), 0);
    EXPECT_EQ(extack._msg, nullptr);
    EXPECT_EQ(n->nud_state, NUD_STALE);
    EXPECT_EQ(memcmp(n->ha, mac, 6), 0);
    neigh_release(n);
}
