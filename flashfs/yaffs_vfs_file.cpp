// Files of the flash file system: the page-cache operations (page read, buffered write halves,
// page write-back), flush at close and fsync.
#include <cstring>

#include "flashfs/yaffs_trace.h"
#include "flashfs/yaffs_vfs.h"
#include "platform/kernel/bug.h"
#include "platform/kernel/fs/pagemap.h"

namespace {

// Fills the page but leaves it locked: yaffs_readpage unlocks it afterwards, while
// yaffs_write_begin needs it to stay locked. The caller must not hold the gross lock, which is
// taken here.
int yaffs_readpage_nolock(struct file *, struct page *pg)
{
    struct address_space *mapping = page_mapping(pg);
    struct yaffs_obj *obj = yaffs_inode_to_obj(mapping->host);
    struct yaffs_dev *dev = obj->my_dev;
    loff_t pos = (loff_t)page_index(pg) << PAGE_SHIFT;
    yaffs_trace(YAFFS_TRACE_OS, "yaffs_readpage_nolock at %lld, size %08x", (long long)pos,
                (unsigned)PAGE_SIZE);
    u8 *pg_buf = (u8 *)kmap(pg);
    yaffs_gross_lock(dev);
    int ret = yaffs_file_rd(obj, pg_buf, pos, (int)PAGE_SIZE);
    yaffs_gross_unlock(dev);
    // Any result that is not negative counts as success and becomes 0, as the page cache expects a
    // status and not a byte count.
    if (ret >= 0) {
        ret = 0;
        SetPageUptodate(pg);
        ClearPageError(pg);
    } else {
        ClearPageUptodate(pg);
        SetPageError(pg);
    }
    // On processors whose data cache can alias, user mappings of the page would otherwise miss
    // what was written through the kernel mapping.
    flush_dcache_page(pg);
    kunmap(pg);
    yaffs_trace(YAFFS_TRACE_OS, "yaffs_readpage_nolock done");
    return ret;
}

int yaffs_readpage(struct file *f, struct page *pg)
{
    yaffs_trace(YAFFS_TRACE_OS, "yaffs_readpage");
    int ret = yaffs_readpage_nolock(f, pg);
    unlock_page(pg);
    yaffs_trace(YAFFS_TRACE_OS, "yaffs_readpage done");
    return ret;
}

// Writes one locked page back to its file and unlocks it. Only bytes inside the inode's size go to
// flash, so write-back does not lengthen the file to a page boundary.
int yaffs_writepage(struct page *page, struct writeback_control *)
{
    struct address_space *mapping = page_mapping(page);
    BUG_ON(!mapping);
    struct inode *inode = mapping->host;
    BUG_ON(!inode);
    loff_t i_size = i_size_read(inode);
    pgoff_t end_index = (pgoff_t)(i_size >> PAGE_SHIFT);
    pgoff_t index = page_index(page);
    u32 n_bytes;
    // With 4096-byte pages and a size of 10000, pages 0 and 1 are written whole and page 2 gets
    // 10000 - 8192 = 1808 bytes. With a size of 8192, page 2 has 0 bytes and is dropped below.
    if (index < end_index) {
        n_bytes = PAGE_SIZE;
    } else {
        n_bytes = (u32)(i_size & (PAGE_SIZE - 1));
        if (index > end_index || !n_bytes) {
            yaffs_trace(YAFFS_TRACE_OS, "yaffs_writepage at %lld, inode size = %lld!!",
                        (long long)index << PAGE_SHIFT, (long long)i_size);
            yaffs_trace(YAFFS_TRACE_OS, "                -> don't care!!");
            // The page lies wholly past the end of the file, perhaps after a truncation. Nothing
            // is stored, but it still passes through the writeback state so that the kernel sees
            // the write-back as finished.
            memset(kmap(page), 0, PAGE_SIZE);
            kunmap(page);
            set_page_writeback(page);
            unlock_page(page);
            end_page_writeback(page);
            return 0;
        }
    }
    // A memory mapping can leave bytes after the end of the file in its last page; they are
    // cleared so that they do not show up if the file grows.
    if (n_bytes != PAGE_SIZE)
        memset((u8 *)kmap(page) + n_bytes, 0, PAGE_SIZE - n_bytes);
    // The extra reference keeps the page alive after it is unlocked and its writeback ended, until
    // put_page below.
    get_page(page);
    u8 *buffer = (u8 *)kmap(page);
    struct yaffs_obj *obj = yaffs_inode_to_obj(inode);
    struct yaffs_dev *dev = obj->my_dev;
    yaffs_gross_lock(dev);
    yaffs_trace(YAFFS_TRACE_OS, "yaffs_writepage at %lld, size %08x",
                (long long)index << PAGE_SHIFT, n_bytes);
    yaffs_trace(YAFFS_TRACE_OS, "writepag0: obj = %lld, ino = %lld",
                (long long)obj->variant.file_variant.file_size, (long long)inode->i_size);
    int n_written = yaffs_wr_file(obj, buffer, (s64)index << PAGE_SHIFT, (int)n_bytes, 0);
    yaffs_touch_super(dev);
    yaffs_trace(YAFFS_TRACE_OS, "writepag1: obj = %lld, ino = %lld",
                (long long)obj->variant.file_variant.file_size, (long long)inode->i_size);
    yaffs_gross_unlock(dev);
    kunmap(page);
    // The writeback flag is set before the page is unlocked, so that nobody finds it unlocked with
    // neither flag held; ending writeback then wakes the waiters.
    set_page_writeback(page);
    unlock_page(page);
    end_page_writeback(page);
    put_page(page);
    // A short write counts as a failure, not just a write of nothing.
    return n_written == (int)n_bytes ? 0 : yaffs_write_error(dev, -ENOSPC);
}

// First half of a buffered write. On success the page is returned locked and referenced, and
// yaffs_write_end releases both; on failure they are released here and the caller gets a null
// page.
int yaffs_write_begin(struct file *filp, struct address_space *mapping, loff_t pos, unsigned,
                      unsigned flags, struct page **pagep, void **)
{
    pgoff_t index = (pgoff_t)(pos >> PAGE_SHIFT);
    struct page *pg = grab_cache_page_write_begin(mapping, index, flags);
    int ret = 0;
    *pagep = pg;
    if (!pg) {
        ret = -ENOMEM;
        goto out;
    }
    yaffs_trace(YAFFS_TRACE_OS, "start yaffs_write_begin index %d(%x) uptodate %d", (int)index,
                (unsigned)index, PageUptodate(pg) ? 1 : 0);
    {
        // The lock is held only for the count, because yaffs_readpage_nolock below takes it
        // itself.
        struct yaffs_dev *dev = yaffs_inode_to_dev(mapping->host);
        yaffs_gross_lock(dev);
        int n_free = yaffs_get_n_free_chunks(dev);
        yaffs_gross_unlock(dev);
        // At least 21 free chunks are required, so a nearly full device turns the write down
        // before any data is copied.
        if (n_free <= 20) {
            ret = -ENOSPC;
            goto out;
        }
    }
    // The caller may replace only part of the page, so the rest must first hold the file's
    // contents. The length is not looked at, so a full overwrite of a stale page reads it too.
    if (!PageUptodate(pg))
        ret = yaffs_readpage_nolock(filp, pg);
    if (ret)
        goto out;
    yaffs_trace(YAFFS_TRACE_OS, "end yaffs_write_begin - ok");
    return 0;
out:
    yaffs_trace(YAFFS_TRACE_OS, "end yaffs_write_begin fail returning %d", ret);
    if (pg) {
        unlock_page(pg);
        put_page(pg);
        *pagep = nullptr;
    }
    return ret;
}

// Stores the bytes in the file object and updates the inode to match, under one hold of the gross
// lock. Returns the count written, which may be short, or an error.
ssize_t yaffs_file_write(struct file *f, const u8 *buf, size_t n, loff_t pos)
{
    struct inode *inode = file_inode(f);
    struct yaffs_obj *obj = yaffs_inode_to_obj(inode);
    if (!obj) {
        yaffs_trace(YAFFS_TRACE_OS, "yaffs_file_write: hey obj is null!");
        return -EINVAL;
    }
    struct yaffs_dev *dev = obj->my_dev;
    yaffs_gross_lock(dev);
    // In append mode the given position is ignored and the data goes to the current end of the
    // file.
    loff_t ipos = (f->f_flags & O_APPEND) ? inode->i_size : pos;
    yaffs_trace(YAFFS_TRACE_OS,
                "yaffs_file_write about to write writing %u(%x) bytes to object %d at %lld",
                (unsigned)n, (unsigned)n, (int)obj->obj_id, (long long)ipos);
    int n_written = yaffs_wr_file(obj, buf, ipos, (int)n, 0);
    yaffs_touch_super(dev);
    yaffs_trace(YAFFS_TRACE_OS, "yaffs_file_write: %d(%x) bytes written", (int)n, (unsigned)n);
    if (n_written > 0) {
        ipos += n_written;
        // The size only ever grows here; overwriting inside the file leaves it alone.
        if (ipos > inode->i_size) {
            inode->i_size = ipos;
            // Counts 512-byte units, rounded up: 1000 bytes give (1000 + 511) >> 9 = 2.
            inode->i_blocks = (u64)(ipos + 511) >> 9;
            yaffs_trace(YAFFS_TRACE_OS,
                        "yaffs_file_write size updated to %lld bytes, %d blocks",
                        (long long)ipos, (int)inode->i_blocks);
        }
    }
    yaffs_gross_unlock(dev);
    // Nothing written out of a nonempty request becomes an error, while a partial count is passed
    // on as it is and an empty request returns 0.
    return n_written == 0 && n > 0 ? yaffs_write_error(dev, -ENOSPC) : n_written;
}

// Second half of a buffered write. The copied bytes go straight to yaffs_file_write instead of
// waiting for write-back, so the page is not marked dirty here.
int yaffs_write_end(struct file *filp, struct address_space *, loff_t pos, unsigned,
                    unsigned copied, struct page *pg, void *)
{
    // Position 5000 with 4096-byte pages starts 904 bytes into the page.
    u32 offset_into_page = (u32)(pos & (PAGE_SIZE - 1));
    u8 *addr = (u8 *)kmap(pg) + offset_into_page;
    yaffs_trace(YAFFS_TRACE_OS, "yaffs_write_end addr %p pos %lld n_bytes %d", (void *)addr,
                (long long)pos, (int)copied);
    int ret = (int)yaffs_file_write(filp, addr, copied, pos);
    if (ret != (int)copied) {
        yaffs_trace(YAFFS_TRACE_OS, "yaffs_write_end not same size ret %d  copied %d", ret,
                    (int)copied);
        SetPageError(pg);
    }
    // Gives back the page lock and the reference that yaffs_write_begin took, after a short write
    // as well.
    kunmap(pg);
    unlock_page(pg);
    put_page(pg);
    return ret;
}

// A flush that left data or the header unwritten is the caller's error: the flash refused the
// writes, or no room was left on the device.
int flush_object(struct yaffs_obj *obj, int datasync)
{
    struct yaffs_dev *dev = obj->my_dev;
    // The caller must hold the gross lock, as both callers below do.
    if (yaffs_flush_file(obj, 1, datasync, 0) == YAFFS_OK)
        return 0;
    // If a chunk could still be allocated, lack of room was not the cause, so this is an I/O
    // error. Otherwise yaffs_write_error chooses between a refusing flash and a full device.
    return yaffs_can_alloc_now(dev, 1) ? -EIO : yaffs_write_error(dev, -ENOSPC);
}

// The kernel calls this whenever a descriptor is closed, so a failed write can still reach the
// program as the result of close.
int yaffs_file_flush(struct file *file, void *)
{
    struct yaffs_obj *obj = yaffs_inode_to_obj(file_inode(file));
    struct yaffs_dev *dev = obj->my_dev;
    yaffs_trace(YAFFS_TRACE_OS, "yaffs_file_flush object %d (%s)", (int)obj->obj_id,
                obj->dirty ? "dirty" : "clean");
    yaffs_gross_lock(dev);
    int err = flush_object(obj, 0);
    yaffs_gross_unlock(dev);
    return err;
}

} // namespace

// The byte range is ignored and the whole object is flushed. Both operation tables below use it,
// so it serves directories as well as files.
int yaffs_sync_object(struct file *file, loff_t, loff_t, int datasync)
{
    struct yaffs_obj *obj = yaffs_inode_to_obj(file_inode(file));
    struct yaffs_dev *dev = obj->my_dev;
    yaffs_trace(YAFFS_TRACE_OS | YAFFS_TRACE_SYNC, "yaffs_sync_object");
    yaffs_gross_lock(dev);
    int err = flush_object(obj, datasync);
    yaffs_gross_unlock(dev);
    return err;
}

// Reads and writes take the generic page-cache routines, which reach the flash through the
// address-space operations at the end.
const struct file_operations yaffs_file_operations = {
    .owner = nullptr,
    .llseek = generic_file_llseek,
    .read = nullptr,
    .write = nullptr,
    .read_iter = generic_file_read_iter,
    .write_iter = generic_file_write_iter,
    .mmap = generic_file_mmap,
    .splice_write = iter_file_splice_write,
    .splice_read = generic_file_splice_read,
    .iterate = nullptr,
    .iterate_shared = nullptr,
    .unlocked_ioctl = nullptr,
    .open = nullptr,
    .flush = yaffs_file_flush,
    .release = nullptr,
    .fsync = yaffs_sync_object,
};

// Reading a directory as a file fails through generic_read_dir. Listing uses iterate and not
// iterate_shared, so the kernel holds the directory's inode lock exclusively during yaffs_readdir.
const struct file_operations yaffs_dir_operations = {
    .owner = nullptr,
    .llseek = generic_file_llseek,
    .read = generic_read_dir,
    .write = nullptr,
    .read_iter = nullptr,
    .write_iter = nullptr,
    .mmap = nullptr,
    .splice_write = nullptr,
    .splice_read = nullptr,
    .iterate = yaffs_readdir,
    .iterate_shared = nullptr,
    .unlocked_ioctl = nullptr,
    .open = nullptr,
    .flush = nullptr,
    .release = nullptr,
    .fsync = yaffs_sync_object,
};

// write_begin and write_end work as a pair around the copy of user data; writepage serves pages
// dirtied in another way, such as through a shared memory mapping.
const struct address_space_operations yaffs_file_address_operations = {
    .writepage = yaffs_writepage,
    .readpage = yaffs_readpage,
    .write_begin = yaffs_write_begin,
    .write_end = yaffs_write_end,
};
