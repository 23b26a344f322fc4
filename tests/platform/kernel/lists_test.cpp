// Intrusive lists, hash lists, nulls-terminated hash lists and the heapsort.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/kernel/list.h"
#include "platform/kernel/list_nulls.h"
#include "platform/kernel/rculist.h"
#include "platform/kernel/sort.h"

namespace {

// The three links are separate members, so one item can sit on a list, an hlist and a nulls hlist
// at once. Initialising with item a{1} sets v and leaves the links zeroed.
struct item {
    int v;
    struct list_head node;
    struct hlist_node hnode;
    struct hlist_nulls_node nnode;
};

// Follows the next links until it is back at head, so head must be initialised. Broken prev links
// would go unnoticed here.
std::vector<int> values(struct list_head *head)
{
    std::vector<int> out;
    struct item *it;
    list_for_each_entry(it, head, node)
        out.push_back(it->v);
    return out;
}

std::vector<int> hvalues(struct hlist_head *head)
{
    std::vector<int> out;
    struct item *it;
    hlist_for_each_entry(it, head, hnode)
        out.push_back(it->v);
    return out;
}

} // namespace

TEST(List, AddDeleteMoveReplace)
{
    LIST_HEAD(head);
    item a{1}, b{2}, c{3}, d{4};

    EXPECT_TRUE(list_empty(&head));
    EXPECT_EQ(nullptr, list_first_entry_or_null(&head, item, node));
    list_add_tail(&a.node, &head);
    EXPECT_TRUE(list_is_singular(&head));
    list_add_tail(&b.node, &head);
    // list_add inserts right behind the head and list_add_tail right before it, so c lands in
    // front: 1, 2 becomes 3, 1, 2.
    list_add(&c.node, &head);
    EXPECT_EQ((std::vector<int>{3, 1, 2}), values(&head));
    EXPECT_EQ(&c, list_first_entry(&head, item, node));
    EXPECT_EQ(&b, list_last_entry(&head, item, node));
    EXPECT_EQ(&a, list_next_entry(&c, node));

    list_move_tail(&c.node, &head);
    EXPECT_EQ((std::vector<int>{1, 2, 3}), values(&head));
    list_move(&b.node, &head);
    EXPECT_EQ((std::vector<int>{2, 1, 3}), values(&head));
    // d takes over a's place between b and c, so 2, 1, 3 turns into 2, 4, 3 and a is no longer on
    // the list.
    list_replace(&a.node, &d.node);
    EXPECT_EQ((std::vector<int>{2, 4, 3}), values(&head));

    list_del(&d.node);
    EXPECT_EQ(LIST_POISON1, (void *)d.node.next);
    EXPECT_EQ(LIST_POISON2, (void *)d.node.prev);
    EXPECT_EQ((uintptr_t)0x100, (uintptr_t)LIST_POISON1);
    EXPECT_EQ((uintptr_t)0x122, (uintptr_t)LIST_POISON2);
    // Unlike list_del, this leaves the node pointing at itself, which is why list_empty can be
    // asked about the node.
    list_del_init(&b.node);
    EXPECT_TRUE(list_empty(&b.node));
    EXPECT_EQ((std::vector<int>{3}), values(&head));
}

TEST(List, SpliceVariants)
{
    item x[6] = {{1}, {2}, {3}, {4}, {5}, {6}};
    LIST_HEAD(dst);
    LIST_HEAD(src);
    list_add_tail(&x[0].node, &dst);
    list_add_tail(&x[1].node, &dst);
    list_add_tail(&x[2].node, &src);
    list_add_tail(&x[3].node, &src);

    // The source goes in at the front with its own order kept: 3, 4 ahead of 1, 2. The init form
    // also resets src, which is needed because src is filled again below.
    list_splice_init(&src, &dst);
    EXPECT_EQ((std::vector<int>{3, 4, 1, 2}), values(&dst));
    EXPECT_TRUE(list_empty(&src));

    list_add_tail(&x[4].node, &src);
    list_add_tail(&x[5].node, &src);
    list_splice_tail_init(&src, &dst);
    EXPECT_EQ((std::vector<int>{3, 4, 1, 2, 5, 6}), values(&dst));
    EXPECT_TRUE(list_empty(&src));

    // Splicing an empty list changes nothing.
    list_splice(&src, &dst);
    EXPECT_EQ(6u, values(&dst).size());
}

TEST(List, WalksSafeReverseAndContinue)
{
    LIST_HEAD(head);
    item x[5] = {{0}, {1}, {2}, {3}, {4}};
    for (item &i : x)
        list_add_tail(&i.node, &head);

    std::vector<int> rev;
    struct item *pos, *n;
    // This walk uses the prev links, which values() never looks at.
    list_for_each_entry_reverse(pos, &head, node)
        rev.push_back(pos->v);
    EXPECT_EQ((std::vector<int>{4, 3, 2, 1, 0}), rev);

    pos = &x[2];
    std::vector<int> rest;
    // Continue starts with the entry after pos, so x[2] itself is not visited.
    list_for_each_entry_continue(pos, &head, node)
        rest.push_back(pos->v);
    EXPECT_EQ((std::vector<int>{3, 4}), rest);

    // Deleting the current entry inside the safe walk.
    list_for_each_entry_safe(pos, n, &head, node)
        if (pos->v % 2)
            list_del(&pos->node);
    // The walk had fetched n before its body ran, so the poisoned links of 1 and 3 were never
    // followed.
    EXPECT_EQ((std::vector<int>{0, 2, 4}), values(&head));

    struct list_head *p, *q;
    int count = 0;
    // list_del_init makes p point at itself. Without the successor saved in q, the walk would stay
    // on p forever.
    list_for_each_safe(p, q, &head) {
        list_del_init(p);
        count++;
    }
    EXPECT_EQ(3, count);
    EXPECT_TRUE(list_empty(&head));
}

TEST(List, RcuAddAndDeleteKeepReadersGoing)
{
    LIST_HEAD(head);
    item a{1}, b{2}, c{3};
    list_add_tail_rcu(&a.node, &head);
    list_add_tail_rcu(&c.node, &head);
    // Any linked node can serve as the insert position: passing a's node puts b between a and c.
    list_add_rcu(&b.node, &a.node);
    EXPECT_EQ((std::vector<int>{1, 2, 3}), values(&head));

    // A reader standing on b still reaches c after b is deleted.
    list_del_rcu(&b.node);
    // Only prev is poisoned here, while list_del poisons both links. A reader moving forward needs
    // next, so the entry must also stay in memory until such readers are done; b lives to the end
    // of the test.
    EXPECT_EQ(&c.node, b.node.next);
    EXPECT_EQ(LIST_POISON2, (void *)b.node.prev);
    std::vector<int> seen;
    struct item *pos;
    list_for_each_entry_rcu(pos, &head, node)
        seen.push_back(pos->v);
    EXPECT_EQ((std::vector<int>{1, 3}), seen);
}

TEST(Hlist, AddBeforeBehindAndDelete)
{
    HLIST_HEAD(head);
    item a{1}, b{2}, c{3}, d{4};
    EXPECT_TRUE(hlist_empty(&head));
    INIT_HLIST_NODE(&a.hnode);
    EXPECT_TRUE(hlist_unhashed(&a.hnode));

    hlist_add_head(&a.hnode, &head);
    hlist_add_head(&b.hnode, &head);
    hlist_add_behind(&c.hnode, &a.hnode);
    // b is first at this point (2, 1, 3), so adding d before it must change the head as well. No
    // head is passed; the node's pprev leads to the pointer that has to change.
    hlist_add_before(&d.hnode, &b.hnode);
    EXPECT_EQ((std::vector<int>{4, 2, 1, 3}), hvalues(&head));

    hlist_del_init(&d.hnode);
    EXPECT_TRUE(hlist_unhashed(&d.hnode));
    hlist_del_init(&d.hnode); // a second time is harmless
    hlist_del(&c.hnode);
    // hlist_del poisons pprev rather than clearing it, so c does not count as unhashed now, unlike
    // d.
    EXPECT_EQ(LIST_POISON2, (void *)c.hnode.pprev);
    EXPECT_EQ((std::vector<int>{2, 1}), hvalues(&head));

    struct item *pos;
    struct hlist_node *n;
    hlist_for_each_entry_safe(pos, n, &head, hnode)
        hlist_del(&pos->hnode);
    EXPECT_TRUE(hlist_empty(&head));

    // The nodes still carry poison from their removal. Adding overwrites both links, so they need
    // no new initialisation.
    hlist_add_head_rcu(&a.hnode, &head);
    hlist_add_behind_rcu(&b.hnode, &a.hnode);
    hlist_add_before_rcu(&c.hnode, &a.hnode);
    std::vector<int> seen;
    hlist_for_each_entry_rcu(pos, &head, hnode)
        seen.push_back(pos->v);
    EXPECT_EQ((std::vector<int>{3, 1, 2}), seen);
}

TEST(HlistNulls, EndMarkerTellsTheChain)
{
    struct hlist_nulls_head bucket[2];
    // The second argument is the value stored in the end marker. An empty bucket's first already
    // holds that marker instead of a null pointer.
    INIT_HLIST_NULLS_HEAD(&bucket[0], 0);
    INIT_HLIST_NULLS_HEAD(&bucket[1], 1);
    EXPECT_TRUE(hlist_nulls_empty(&bucket[1]));
    EXPECT_TRUE(is_a_nulls(bucket[1].first));
    EXPECT_EQ(1ul, get_nulls_value(bucket[1].first));

    item a{10}, b{11}, c{12};
    hlist_nulls_add_head(&a.nnode, &bucket[0]);
    hlist_nulls_add_head_rcu(&b.nnode, &bucket[0]);
    hlist_nulls_add_head_rcu(&c.nnode, &bucket[1]);
    EXPECT_FALSE(hlist_nulls_empty(&bucket[0]));

    std::vector<int> seen;
    struct item *tpos;
    struct hlist_nulls_node *pos;
    hlist_nulls_for_each_entry(tpos, pos, &bucket[0], nnode)
        seen.push_back(tpos->v);
    EXPECT_EQ((std::vector<int>{11, 10}), seen);
    // The walk stops with pos on the marker, so the chain's number can be read from it afterwards.
    EXPECT_EQ(0ul, get_nulls_value(pos));

    // b moves to bucket 1 while a reader stands on it: the reader ends on bucket 1's marker,
    // which tells it that it left the chain it started on.
    struct hlist_nulls_node *reader = &b.nnode;
    hlist_nulls_del_rcu(&b.nnode);
    EXPECT_EQ(LIST_POISON2, (void *)b.nnode.pprev);
    hlist_nulls_add_head_rcu(&b.nnode, &bucket[1]);
    // Adding b to bucket 1 rewrote its next link, so the reader goes from b to c and then to
    // marker 1. A plain null end would look like the end of bucket 0, although a was never
    // visited.
    while (!is_a_nulls(reader))
        reader = reader->next;
    EXPECT_EQ(1ul, get_nulls_value(reader));

    seen.clear();
    hlist_nulls_for_each_entry_rcu(tpos, pos, &bucket[1], nnode)
        seen.push_back(tpos->v);
    EXPECT_EQ((std::vector<int>{11, 12}), seen);

    hlist_nulls_del(&c.nnode);
    hlist_nulls_del(&b.nnode);
    EXPECT_TRUE(hlist_nulls_empty(&bucket[1]));
    // Removing the last entry hands its next link, the marker, back to the head, so the bucket
    // keeps its number.
    EXPECT_EQ(1ul, get_nulls_value(bucket[1].first));
}

namespace {

// Compares instead of subtracting, because x - y can overflow for distant ints. Yields -1, 0 or 1.
int cmp_int(const void *a, const void *b)
{
    int x = *(const int *)a, y = *(const int *)b;
    return x < y ? -1 : x > y;
}

// Three chars make a 3-byte element without padding, a size that cannot be swapped as whole words.
struct rec3 {
    char key, a, b;
};

int cmp_rec3(const void *x, const void *y)
{
    return ((const rec3 *)x)->key - ((const rec3 *)y)->key;
}

int swaps;
// Treats the elements as ints and ignores size, so it suits int arrays alone.
void count_swap(void *a, void *b, int size)
{
    swaps++;
    int t = *(int *)a;
    *(int *)a = *(int *)b;
    *(int *)b = t;
    (void)size;
}

} // namespace

TEST(Sort, HeapsortOrdersAnyElementSize)
{
    const std::vector<std::vector<int>> cases = {
        {}, {1}, {2, 1}, {5, 5, 5}, {9, 8, 7, 6, 5, 4, 3, 2, 1, 0}, {3, -1, 4, 1, -5, 9, 2, 6, 5, 3},
    };
    // v is a copy, since the cases are const and sort works in place.
    for (std::vector<int> v : cases) {
        std::vector<int> want = v;
        std::sort(want.begin(), want.end());
        sort(v.data(), v.size(), sizeof(int), cmp_int, nullptr);
        EXPECT_EQ(want, v);
    }

    rec3 r[] = {{'c', 1, 2}, {'a', 3, 4}, {'b', 5, 6}};
    sort(r, 3, sizeof(rec3), cmp_rec3, nullptr);
    EXPECT_EQ('a', r[0].key);
    // The payload must travel with its key: 3 and 4 came in with 'a', 1 and 2 with 'c'.
    EXPECT_EQ(3, r[0].a);
    EXPECT_EQ('c', r[2].key);
    EXPECT_EQ(2, r[2].b);

    int w[] = {4, 3, 2, 1};
    sort(w, 4, sizeof(int), cmp_int, count_swap);
    // swaps starts at zero and no other sort here is given count_swap, so a positive count proves
    // that the callback was used.
    EXPECT_GT(swaps, 0);
    EXPECT_EQ(1, w[0]);
    EXPECT_EQ(4, w[3]);
}
