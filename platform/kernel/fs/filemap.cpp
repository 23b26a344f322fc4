// The page cache and the generic read and write paths. Pages come from the page allocator; the
// cache keeps its own index per address space and the owner of each page, since the page record
// has no room for them. Cached pages sit on one list, least recently used first, from which the
// page allocator takes clean, unused pages back when it runs low (dirty ones are written first).
#include <condition_variable>
#include <map>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/kernel/export.h"
#include "platform/kernel/fs/internal.h"
#include "platform/kernel/fs/pagemap.h"
#include "platform/kernel/string.h"
#include "platform/kernel/uaccess.h"

namespace {

// Caches file contents in pages and moves user data through them. Each address space has an
// ordered index of its pages, while one global table records every cached page's owner and links
// it into the LRU list; cache_lock guards these together. Reads fill missing pages through
// readpage, writes go through write_begin and write_end, and write_one_page sends dirty pages to
// writepage. The cache holds one reference per page and callers take their own, so a count of one
// marks a page that reclaim may take.
typedef std::map<pgoff_t, struct page *> page_index_map;

struct page_owner {
    struct address_space *mapping;
    pgoff_t index;
    struct page *page;
    page_owner *lru_prev, *lru_next;
};

// Least recently used at the head. Guarded by cache_lock.
struct lru_list {
    page_owner *head = nullptr, *tail = nullptr;
};

// Not recursive: a function that takes it must not be called with it held. That is why lock_page,
// page_mapping and write_one_page are called outside the guarded blocks.
std::mutex &cache_lock()
{
    static std::mutex m;
    return m;
}

// One queue serves all pages, so a wake-up may concern another page and each waiter checks its own
// page again.
std::condition_variable &page_waitq()
{
    static std::condition_variable cv;
    return cv;
}

// The LRU list points straight at these map values. That works because unordered_map keeps its
// elements in place when it rehashes; a container that moves them would break the list.
std::unordered_map<const struct page *, page_owner> &owners()
{
    static std::unordered_map<const struct page *, page_owner> o;
    return o;
}

lru_list &lru()
{
    static lru_list l;
    return l;
}

// A missing neighbour means the entry is at that end of the list, so the head or tail is updated
// instead. Needs cache_lock, like the other list helpers.
void lru_unlink(page_owner *o)
{
    lru_list &l = lru();
    (o->lru_prev ? o->lru_prev->lru_next : l.head) = o->lru_next;
    (o->lru_next ? o->lru_next->lru_prev : l.tail) = o->lru_prev;
    o->lru_prev = o->lru_next = nullptr;
}

void lru_add_tail(page_owner *o)
{
    lru_list &l = lru();
    o->lru_prev = l.tail;
    o->lru_next = nullptr;
    (l.tail ? l.tail->lru_next : l.head) = o;
    l.tail = o;
}

void lru_touch(page_owner *o)
{
    if (lru().tail != o) {
        lru_unlink(o);
        lru_add_tail(o);
    }
}

// May return NULL when create is false: an address space has no index until its first page is
// added.
page_index_map *index_of(struct address_space *mapping, bool create)
{
    if (!mapping->kx_pages && create)
        mapping->kx_pages = new page_index_map;
    return (page_index_map *)mapping->kx_pages;
}

// Removes a page from its cache and drops the cache's reference. Called with cache_lock held.
void delete_from_cache(struct address_space *mapping, page_index_map::iterator it)
{
    struct page *page = it->second;
    auto o = owners().find(page);
    // Unlinked before the erase, which destroys the list node together with the owner entry.
    lru_unlink(&o->second);
    owners().erase(o);
    // This invalidates the iterator, so a caller walking the index must have stepped past it
    // already.
    index_of(mapping, false)->erase(it);
    mapping->nrpages--;
    // Flags are wiped before the reference goes, so no lock, dirty or up-to-date bit follows the
    // page out of the cache.
    page->flags = 0;
    put_page(page);
}

// Per thread, so one thread's reclaim does not stop another from reclaiming.
thread_local bool in_reclaim;

// A page the cache alone holds, that nobody has locked and that is not under writeback.
bool unused(const struct page *page)
{
    return page_count(page) == 1 && !PageLocked(page) && !PageWriteback(page);
}

} // namespace

// Frees up to nr pages from the cold end of the list and returns how many. Round one drops clean
// pages and collects dirty ones, which are written with cache_lock released; round two drops those
// that came out clean. Dirty pages are written only if gfp carries __GFP_FS, as writepage enters
// the file system.
ulong32 kx_page_cache_reclaim(ulong32 nr, gfp_t gfp)
{
    // Writing a page back may allocate: that allocation must not reclaim again.
    if (in_reclaim)
        return 0;
    in_reclaim = true;
    ulong32 freed = 0;
    for (int round = 0; round < 2 && freed < nr; round++) {
        std::vector<struct page *> dirty;
        {
            std::lock_guard<std::mutex> g(cache_lock());
            for (page_owner *o = lru().head; o && freed < nr;) {
                // Read in advance, since delete_from_cache destroys o.
                page_owner *next = o->lru_next;
                struct page *page = o->page;
                if (unused(page) && !PageDirty(page)) {
                    struct address_space *mapping = o->mapping;
                    delete_from_cache(mapping, index_of(mapping, false)->find(o->index));
                    freed++;
                } else if (unused(page) && round == 0 && (gfp & __GFP_FS) &&
                           o->mapping->a_ops && o->mapping->a_ops->writepage) {
                    // The bit is set directly because lock_page would take cache_lock again. No
                    // wait is needed: unused has just seen the page unlocked.
                    kx_page_set(page, PG_locked);
                    // Keeps the page alive until it is written, even if a truncation removes it
                    // from the cache meanwhile.
                    get_page(page);
                    dirty.push_back(page);
                }
                o = next;
            }
        }
        // Nothing was written, so a second walk would find nothing new to free. The second round
        // collects no pages and always ends here.
        if (dirty.empty())
            break;
        // Written back, they are clean for the second round.
        for (struct page *page : dirty) {
            // Takes over the page lock set above and releases it; only the extra reference is left
            // to drop.
            write_one_page(page);
            put_page(page);
        }
    }
    in_reclaim = false;
    return freed;
}

extern "C" {

struct address_space *page_mapping(struct page *page)
{
    std::lock_guard<std::mutex> g(cache_lock());
    auto it = owners().find(page);
    return it == owners().end() ? nullptr : it->second.mapping;
}

// An uncached page gives 0, which is also the index of a file's first page. Only page_mapping
// tells the two apart.
pgoff_t page_index(struct page *page)
{
    std::lock_guard<std::mutex> g(cache_lock());
    auto it = owners().find(page);
    return it == owners().end() ? 0 : it->second.index;
}

// Sleeps until the page is free. Testing and setting the bit under one hold of cache_lock lets
// just one waiter win.
void lock_page(struct page *page)
{
    std::unique_lock<std::mutex> g(cache_lock());
    page_waitq().wait(g, [page] { return !PageLocked(page); });
    kx_page_set(page, PG_locked);
}

void unlock_page(struct page *page)
{
    {
        // Cleared under the lock so that a waiter cannot test the bit, miss the wake-up and then
        // sleep.
        std::lock_guard<std::mutex> g(cache_lock());
        kx_page_clear(page, PG_locked);
    }
    page_waitq().notify_all();
}

void set_page_dirty(struct page *page) { kx_page_set(page, PG_dirty); }

// Returns the page with a reference the caller must drop, or NULL if it is not cached. The page is
// not locked and may not be up to date yet.
struct page *find_get_page(struct address_space *mapping, pgoff_t index)
{
    std::lock_guard<std::mutex> g(cache_lock());
    page_index_map *idx = index_of(mapping, false);
    if (!idx)
        return nullptr;
    auto it = idx->find(index);
    if (it == idx->end())
        return nullptr;
    get_page(it->second);
    lru_touch(&owners().find(it->second)->second);
    return it->second;
}

// Returns the page locked and with a reference, both for the caller to release, or NULL when
// allocation fails. A new page is zeroed but not marked up to date.
struct page *find_or_create_page(struct address_space *mapping, pgoff_t index, gfp_t gfp)
{
    struct page *page = find_get_page(mapping, index);
    if (page) {
        lock_page(page);
        return page;
    }
    // The static's initializer registers the reclaim hook once, on the first call that misses the
    // cache.
    static const bool hooked = (kx_page_reclaim_hook(kx_page_cache_reclaim), true);
    (void)hooked;
    // Allocated without cache_lock, because the allocator may call reclaim, which takes it.
    // Another thread may add the same index meanwhile, hence the second lookup below.
    struct page *fresh = alloc_page(gfp | __GFP_ZERO);
    if (!fresh)
        return nullptr;
    {
        std::lock_guard<std::mutex> g(cache_lock());
        page_index_map *idx = index_of(mapping, true);
        auto it = idx->find(index);
        if (it == idx->end()) {
            // Locked before it enters the index, so whoever finds it has to wait in lock_page
            // until its creator is done.
            fresh->flags = 1u << PG_locked;
            (*idx)[index] = fresh;
            page_owner &o = owners()[fresh];
            o = {mapping, index, fresh, nullptr, nullptr};
            lru_add_tail(&o);
            mapping->nrpages++;
            get_page(fresh); // the caller's; the cache keeps the first
            return fresh;
        }
        page = it->second;
        get_page(page);
    }
    // Another thread was first: the spare page goes back and the cached one is used.
    put_page(fresh);
    lock_page(page);
    return page;
}

struct page *grab_cache_page_write_begin(struct address_space *mapping, pgoff_t index, unsigned)
{
    // GFP_NOFS keeps the allocation from re-entering the file system, which is in the middle of a
    // write here.
    return find_or_create_page(mapping, index, GFP_NOFS);
}

// Drops cached data from lstart on without writing it. For lstart 5000, page 1 stays but its bytes
// from 904 on are zeroed, and pages 2 and up are removed. Zeroing the tail keeps old bytes from
// showing if the file grows again.
void truncate_inode_pages(struct address_space *mapping, loff_t lstart)
{
    pgoff_t first_whole = (pgoff_t)((lstart + PAGE_SIZE - 1) >> PAGE_SHIFT);
    u32 partial = (u32)(lstart & (PAGE_SIZE - 1));
    std::lock_guard<std::mutex> g(cache_lock());
    page_index_map *idx = index_of(mapping, false);
    if (!idx)
        return;
    if (partial) {
        auto it = idx->find((pgoff_t)(lstart >> PAGE_SHIFT));
        if (it != idx->end())
            memset((u8 *)page_address(it->second) + partial, 0, PAGE_SIZE - partial);
    }
    for (auto it = idx->lower_bound(first_whole); it != idx->end();)
        delete_from_cache(mapping, it++);
}

void truncate_inode_pages_final(struct address_space *mapping)
{
    // This call takes and releases cache_lock itself, so the lock is taken anew for deleting the
    // index.
    truncate_inode_pages(mapping, 0);
    std::lock_guard<std::mutex> g(cache_lock());
    delete index_of(mapping, false);
    mapping->kx_pages = nullptr;
}

// Expects the page locked and returns with it unlocked on either path. A clean page, or one whose
// address space has no writepage, is just unlocked and gives 0.
int write_one_page(struct page *page)
{
    struct address_space *mapping = page_mapping(page);
    struct writeback_control wbc = {1, WB_SYNC_ALL};
    int err = 0;
    if (PageDirty(page) && mapping && mapping->a_ops && mapping->a_ops->writepage) {
        // Cleared before the write, so data dirtied while it runs marks the page again.
        ClearPageDirty(page);
        get_page(page);
        err = mapping->a_ops->writepage(page, &wbc); // unlocks the page
        put_page(page);
    } else {
        unlock_page(page);
    }
    return err;
}

int filemap_write_and_wait(struct address_space *mapping)
{
    int first = 0;
    for (pgoff_t index = 0;; index++) {
        struct page *page = nullptr;
        {
            std::lock_guard<std::mutex> g(cache_lock());
            page_index_map *idx = index_of(mapping, false);
            if (!idx)
                return 0;
            auto it = idx->lower_bound(index);
            if (it == idx->end())
                break;
            // Jumps over gaps: with pages 0 and 5 cached, the search from 1 lands on 5 and the
            // next one starts at 6.
            index = it->first;
            page = it->second;
            get_page(page);
        }
        lock_page(page);
        int err = write_one_page(page);
        put_page(page);
        // Later pages are still written after a failure; the first error is the one kept.
        if (err && !first)
            first = err;
    }
    return first;
}

// Copies page by page up to the file size, and returns 0 at the end of the file. Once some bytes
// are copied, a later error only ends the loop and the short count is returned.
ssize_t generic_file_read_iter(struct kiocb *iocb, struct iov_iter *iter)
{
    struct file *file = iocb->ki_filp;
    struct inode *inode = file_inode(file);
    struct address_space *mapping = inode->i_mapping;
    loff_t pos = iocb->ki_pos;
    ssize_t done = 0;
    while (iter->count) {
        loff_t isize = i_size_read(inode);
        if (pos >= isize)
            break;
        pgoff_t index = (pgoff_t)(pos >> PAGE_SHIFT);
        u32 offset = (u32)(pos & (PAGE_SIZE - 1));
        struct page *page = find_get_page(mapping, index);
        if (!page || !PageUptodate(page)) {
            if (page)
                put_page(page);
            page = find_or_create_page(mapping, index, GFP_KERNEL);
            if (!page)
                return done ? done : -ENOMEM;
            int err = 0;
            // Another reader may have filled the page while this one waited for its lock.
            if (PageUptodate(page))
                unlock_page(page);
            else
                err = mapping->a_ops->readpage(file, page); // unlocks the page
            // A readpage that reports success must leave the page up to date by the time it
            // returns; otherwise the read fails with -EIO.
            if (!err && !PageUptodate(page))
                err = -EIO;
            if (err) {
                put_page(page);
                return done ? done : err;
            }
        }
        size_t n = PAGE_SIZE - offset;
        // With size 10000 and pos 9000, offset is 808 and the page has 3288 bytes left, but only
        // 1000 belong to the file.
        if ((loff_t)n > isize - pos)
            n = (size_t)(isize - pos);
        if (n > iter->count)
            n = iter->count;
        size_t left = copy_to_user(iter->buf, (u8 *)page_address(page) + offset, n);
        put_page(page);
        n -= left;
        iter->buf += n;
        iter->count -= n;
        pos += (loff_t)n;
        done += (ssize_t)n;
        if (left) {
            if (!done)
                done = -EFAULT;
            break;
        }
    }
    iocb->ki_pos = pos;
    return done;
}

// Runs write_begin, the user copy and write_end for each page touched. The size is not changed
// here, so extending the file is the job of the address space's operations.
ssize_t generic_file_write_iter(struct kiocb *iocb, struct iov_iter *iter)
{
    struct file *file = iocb->ki_filp;
    struct inode *inode = file_inode(file);
    struct address_space *mapping = inode->i_mapping;
    const struct address_space_operations *a_ops = mapping->a_ops;
    if (iocb->ki_flags & IOCB_APPEND)
        iocb->ki_pos = i_size_read(inode);
    loff_t pos = iocb->ki_pos;
    loff_t limit = inode->i_sb->s_maxbytes;
    if (iter->count && pos >= limit)
        return -EFBIG;
    // A write that crosses the limit is shortened: limit 100, pos 90 and count 20 leave 10 bytes.
    if ((loff_t)iter->count > limit - pos)
        iter->count = (size_t)(limit - pos);
    ssize_t done = 0;
    int err = 0;
    while (iter->count) {
        u32 offset = (u32)(pos & (PAGE_SIZE - 1));
        size_t bytes = PAGE_SIZE - offset;
        if (bytes > iter->count)
            bytes = iter->count;
        struct page *page = nullptr;
        void *fsdata = nullptr;
        err = a_ops->write_begin(file, mapping, pos, (unsigned)bytes, 0, &page, &fsdata);
        if (err)
            break;
        size_t left = copy_from_user((u8 *)page_address(page) + offset, iter->buf, bytes);
        flush_dcache_page(page);
        // Receives both the planned and the copied length, and its result decides how far the
        // write advances. The loop itself never unlocks the page or drops its reference.
        int status = a_ops->write_end(file, mapping, pos, (unsigned)bytes,
                                      (unsigned)(bytes - left), page, fsdata);
        if (status < 0) {
            err = status;
            break;
        }
        iter->buf += status;
        iter->count -= (size_t)status;
        pos += status;
        done += status;
        // Checked after the progress is counted, so bytes copied before the fault still reach the
        // caller as a short write.
        if (left) {
            err = -EFAULT;
            break;
        }
        if ((size_t)status < bytes)
            break; // a short write: the file system is full
    }
    iocb->ki_pos = pos;
    // Any progress hides err; the error is returned only when nothing was written. Timestamps
    // change only in the first case.
    if (done) {
        inode->i_mtime = inode->i_ctime = current_time(inode);
        return done;
    }
    return err;
}

int generic_file_mmap(struct file *, struct vm_area_struct *)
{
    return -ENODEV; // the stand-in maps no user memory
}

ssize_t generic_file_splice_read(struct file *, loff_t *, struct pipe_inode_info *, size_t,
                                 unsigned)
{
    return -EINVAL; // no pipes in the stand-in
}

ssize_t iter_file_splice_write(struct pipe_inode_info *, struct file *, loff_t *, size_t,
                               unsigned)
{
    return -EINVAL;
}

} // extern "C"

EXPORT_SYMBOL(page_mapping);
EXPORT_SYMBOL(lock_page);
EXPORT_SYMBOL(unlock_page);
EXPORT_SYMBOL(find_get_page);
EXPORT_SYMBOL(find_or_create_page);
EXPORT_SYMBOL(grab_cache_page_write_begin);
EXPORT_SYMBOL(truncate_inode_pages);
EXPORT_SYMBOL(truncate_inode_pages_final);
EXPORT_SYMBOL(filemap_write_and_wait);
EXPORT_SYMBOL(generic_file_read_iter);
EXPORT_SYMBOL(generic_file_write_iter);
EXPORT_SYMBOL(generic_file_mmap);
EXPORT_SYMBOL(generic_file_splice_read);
EXPORT_SYMBOL(iter_file_splice_write);
