// The page cache: 4 KiB pages of a file's address space, their lock and state bits, and the
// generic read and write paths over a file system's readpage, write_begin and write_end.
#pragma once

#include "platform/kernel/fs/fs.h"
#include "platform/kernel/mm.h"

typedef u32 pgoff_t;

// Page state bits in page->flags.
#define PG_locked 0
#define PG_error 1
#define PG_uptodate 3
#define PG_dirty 4
#define PG_writeback 15

#define AOP_FLAG_NOFS 0x2u

struct writeback_control {
    long nr_to_write;
    int sync_mode; // WB_SYNC_NONE 0, WB_SYNC_ALL 1
};
#define WB_SYNC_NONE 0
#define WB_SYNC_ALL 1

static inline bool kx_page_test(const struct page *p, int bit) { return p->flags & (1u << bit); }
static inline void kx_page_set(struct page *p, int bit) { p->flags |= 1u << bit; }
static inline void kx_page_clear(struct page *p, int bit) { p->flags &= ~(1u << bit); }

static inline bool PageLocked(const struct page *p) { return kx_page_test(p, PG_locked); }
static inline bool PageUptodate(const struct page *p) { return kx_page_test(p, PG_uptodate); }
static inline void SetPageUptodate(struct page *p) { kx_page_set(p, PG_uptodate); }
static inline void ClearPageUptodate(struct page *p) { kx_page_clear(p, PG_uptodate); }
static inline bool PageError(const struct page *p) { return kx_page_test(p, PG_error); }
static inline void SetPageError(struct page *p) { kx_page_set(p, PG_error); }
static inline void ClearPageError(struct page *p) { kx_page_clear(p, PG_error); }
static inline bool PageDirty(const struct page *p) { return kx_page_test(p, PG_dirty); }
static inline void ClearPageDirty(struct page *p) { kx_page_clear(p, PG_dirty); }
static inline bool PageWriteback(const struct page *p) { return kx_page_test(p, PG_writeback); }
static inline void set_page_writeback(struct page *p) { kx_page_set(p, PG_writeback); }
static inline void end_page_writeback(struct page *p) { kx_page_clear(p, PG_writeback); }
static inline void *kmap(struct page *p) { return page_address(p); }
static inline void kunmap(struct page *) {}
static inline void flush_dcache_page(struct page *) {}

extern "C" {
// Where a cached page belongs; NULL for a page that is not in a page cache.
struct address_space *page_mapping(struct page *page);
pgoff_t page_index(struct page *page);

void lock_page(struct page *page);
void unlock_page(struct page *page);
void set_page_dirty(struct page *page);

// Cached page with a reference, or NULL.
struct page *find_get_page(struct address_space *mapping, pgoff_t index);
// Cached or new (zeroed, not up to date) page, locked and with a reference; NULL without memory.
struct page *find_or_create_page(struct address_space *mapping, pgoff_t index, gfp_t gfp);
struct page *grab_cache_page_write_begin(struct address_space *mapping, pgoff_t index,
                                         unsigned flags);
// Drops the cached pages from the one holding byte `lstart` on (that page itself only when
// lstart is at its start; otherwise its tail is zeroed).
void truncate_inode_pages(struct address_space *mapping, loff_t lstart);
void truncate_inode_pages_final(struct address_space *mapping);
// Writes every dirty page through writepage; the first error.
int filemap_write_and_wait(struct address_space *mapping);
int write_one_page(struct page *page);

ssize_t generic_file_read_iter(struct kiocb *iocb, struct iov_iter *iter);
ssize_t generic_file_write_iter(struct kiocb *iocb, struct iov_iter *iter);
int generic_file_mmap(struct file *file, struct vm_area_struct *vma);
ssize_t generic_file_splice_read(struct file *in, loff_t *ppos, struct pipe_inode_info *pipe,
                                 size_t len, unsigned flags);
ssize_t iter_file_splice_write(struct pipe_inode_info *pipe, struct file *out, loff_t *ppos,
                               size_t len, unsigned flags);
}

// Gives up to `nr` clean cached pages back, least recently used first, after writing dirty ones
// back where `gfp` allows; the number freed. The page allocator calls it when it runs low.
ulong32 kx_page_cache_reclaim(ulong32 nr, gfp_t gfp);
