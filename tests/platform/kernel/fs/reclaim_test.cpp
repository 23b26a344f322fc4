// Page-cache reclaim: cached pages go back to the page allocator when it runs low, least recently
// used first; pages in use stay, dirty pages are written back before they go.
#include <gtest/gtest.h>

#include <set>

#include "platform/kernel/fs/pagemap.h"

namespace {

std::set<pgoff_t> written;

int record_writepage(struct page *page, struct writeback_control *)
{
    written.insert(page_index(page));
    unlock_page(page);
    return 0;
}

const struct address_space_operations record_aops = {.writepage = record_writepage};

// Fills a mapping with `n` new, up-to-date pages; every one must be granted.
void fill(struct address_space *m, pgoff_t first, u32 n, gfp_t gfp)
{
    for (pgoff_t i = first; i < first + n; i++) {
        struct page *p = find_or_create_page(m, i, gfp);
        ASSERT_NE(p, nullptr) << "page " << i;
        SetPageUptodate(p);
        unlock_page(p);
        put_page(p);
    }
}

bool cached(struct address_space *m, pgoff_t i)
{
    struct page *p = find_get_page(m, i);
    if (p)
        put_page(p);
    return p != nullptr;
}

} // namespace

TEST(PageCacheReclaim, CleanPagesMakeRoomLeastRecentlyUsedFirst)
{
    struct address_space a = {}, b = {};
    const u32 zone = totalram_pages();
    const ulong32 in_use = kx_pages_in_use();
    fill(&a, 0, 16, GFP_KERNEL);
    struct page *held = find_get_page(&a, 1); // a page someone holds
    ASSERT_NE(held, nullptr);

    // Twice the RAM through a second mapping: every page is granted.
    fill(&b, 0, 2 * zone, GFP_NOFS);
    EXPECT_LE(b.nrpages, zone);
    EXPECT_GT(nr_free_pages(), 0u);
    EXPECT_TRUE(cached(&b, 2 * zone - 1)); // the newest stay
    EXPECT_FALSE(cached(&b, 0));           // the oldest went first
    EXPECT_EQ(find_get_page(&a, 1), held); // a page in use is never taken
    put_page(held);
    put_page(held);

    truncate_inode_pages_final(&a);
    truncate_inode_pages_final(&b);
    EXPECT_EQ(kx_pages_in_use(), in_use);
    EXPECT_EQ(kx_page_bad_states(), 0u);
}

TEST(PageCacheReclaim, DirtyPagesAreWrittenBackOnlyWhereTheCallerAllowsIt)
{
    struct address_space d = {}, c = {};
    d.a_ops = &record_aops;
    const u32 zone = totalram_pages();
    fill(&d, 0, 8, GFP_KERNEL);
    for (pgoff_t i = 0; i < 8; i++) {
        struct page *p = find_get_page(&d, i);
        set_page_dirty(p);
        put_page(p);
    }
    // Without __GFP_FS the dirty pages stay dirty and cached; clean ones make the room.
    fill(&c, 0, zone + zone / 2, GFP_NOFS);
    EXPECT_TRUE(written.empty());
    EXPECT_EQ(d.nrpages, 8u);

    // Nothing clean is left once the clean mapping is gone: a file-system allocation writes the
    // dirty pages back and takes them.
    truncate_inode_pages_final(&c);
    struct address_space e = {};
    fill(&e, 0, zone, GFP_KERNEL);
    EXPECT_EQ(written, (std::set<pgoff_t>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(d.nrpages, 0u);
    truncate_inode_pages_final(&d);
    truncate_inode_pages_final(&e);
    EXPECT_EQ(kx_page_bad_states(), 0u);
}
