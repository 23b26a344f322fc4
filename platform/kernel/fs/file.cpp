// Open files: opening a resolved path, reading, writing, seeking, listing and closing.
#include <climits>
#include <cstring>

#include "platform/kernel/export.h"
#include "platform/kernel/fs/internal.h"
#include "platform/kernel/slab.h"
#include "platform/kernel/uaccess.h"

// Largest single transfer, as on the platform: INT_MAX rounded down to a page.
#define MAX_RW_COUNT ((size_t)(INT_MAX & ~4095))

extern "C" {

// Builds a reference-counted record for each open and routes reads, writes, seeks and listings to
// the inode's file operations. dentry_open copies the operation table and sets the mode bits that
// the later calls check; get_file and fput share one count under the VFS lock, and the last fput
// runs the closing hooks. The vfs_* calls validate first, then dispatch. The seek and buffer
// helpers below them serve as ready-made operations, or parts of them, for file systems.
struct file *dentry_open(const struct path *path, int flags)
{
    struct inode *inode = path->dentry->d_inode;
    // A negative dentry has no inode to open. Creating the file is up to the caller, before this
    // call.
    if (!inode)
        return (struct file *)ERR_PTR(-ENOENT);
    struct file *f = (struct file *)kzalloc(sizeof(*f), GFP_KERNEL);
    if (!f)
        return (struct file *)ERR_PTR(-ENOMEM);
    // The record owns this reference on the mount and dentry. The failure path below or the last
    // fput gives it back.
    path_get(path);
    f->f_path = *path;
    f->f_inode = inode;
    f->f_op = inode->i_fop;
    // Creation flags matter only during the open itself, so they are not kept in f_flags. O_APPEND
    // stays, since vfs_write reads it there.
    f->f_flags = (u32)flags & ~(O_CREAT | O_EXCL | O_NOCTTY | O_TRUNC);
    switch (flags & O_ACCMODE) {
    case O_RDONLY: f->f_mode = FMODE_READ; break;
    case O_WRONLY: f->f_mode = FMODE_WRITE; break;
    default: f->f_mode = FMODE_READ | FMODE_WRITE; break;
    }
    // Set before the open hook runs, so that a hook such as nonseekable_open can take these bits
    // away again.
    f->f_mode |= FMODE_LSEEK | FMODE_PREAD | FMODE_PWRITE;
    f->f_count = 1;
    if (f->f_op && f->f_op->open) {
        int err = f->f_op->open(inode, f);
        if (err) {
            // A failed open is undone by hand: fput would call flush and release for a file that
            // was never opened.
            path_put(&f->f_path);
            kfree(f);
            return (struct file *)ERR_PTR(err);
        }
    }
    return f;
}

// The caller must already hold a reference, because a count that has reached zero means fput is
// freeing the record.
struct file *get_file(struct file *file)
{
    vfs_guard g(vfs_lock());
    file->f_count++;
    return file;
}

void fput(struct file *file)
{
    if (!file)
        return;
    {
        vfs_guard g(vfs_lock());
        // Only the caller that brings the count to zero goes on. The guard's scope ends before the
        // hooks, and no other holder is left to race with them.
        if (--file->f_count > 0)
            return;
    }
    if (file->f_op && file->f_op->flush)
        file->f_op->flush(file, nullptr);
    if (file->f_op && file->f_op->release)
        file->f_op->release(file->f_inode, file);
    // The path goes after release, which may still use the file's dentry and inode.
    path_put(&file->f_path);
    kfree(file);
}

ssize_t vfs_read(struct file *file, char __user *buf, size_t count, loff_t *pos)
{
    if (!(file->f_mode & FMODE_READ))
        return -EBADF;
    if (!file->f_op || (!file->f_op->read && !file->f_op->read_iter))
        return -EINVAL;
    if (!access_ok(buf, count))
        return -EFAULT;
    if (*pos < 0)
        return -EINVAL;
    if (count > MAX_RW_COUNT)
        count = MAX_RW_COUNT;
    // A plain read handler takes precedence and moves *pos itself. With read_iter the position
    // travels in the kiocb and is copied back only when bytes were read.
    if (file->f_op->read)
        return file->f_op->read(file, buf, count, pos);
    struct kiocb iocb = {file, *pos, 0};
    struct iov_iter iter = {buf, count};
    ssize_t n = file->f_op->read_iter(&iocb, &iter);
    if (n > 0)
        *pos = iocb.ki_pos;
    return n;
}

ssize_t vfs_write(struct file *file, const char __user *buf, size_t count, loff_t *pos)
{
    if (!(file->f_mode & FMODE_WRITE))
        return -EBADF;
    if (!file->f_op || (!file->f_op->write && !file->f_op->write_iter))
        return -EINVAL;
    if (!access_ok(buf, count))
        return -EFAULT;
    if (*pos < 0)
        return -EINVAL;
    if (count > MAX_RW_COUNT)
        count = MAX_RW_COUNT;
    if (file->f_op->write)
        return file->f_op->write(file, buf, count, pos);
    // O_APPEND reaches write_iter as IOCB_APPEND. generic_file_write_iter then starts at the
    // file's end: with size 100 and 10 bytes written, *pos becomes 110 whatever it was before.
    struct kiocb iocb = {file, *pos, file->f_flags & O_APPEND ? IOCB_APPEND : 0u};
    struct iov_iter iter = {(char __user *)buf, count};
    ssize_t n = file->f_op->write_iter(&iocb, &iter);
    if (n > 0)
        *pos = iocb.ki_pos;
    return n;
}

loff_t vfs_llseek(struct file *file, loff_t offset, int whence)
{
    // Without the seek bit or a handler the answer is -ESPIPE, from no_llseek.
    if ((file->f_mode & FMODE_LSEEK) && file->f_op && file->f_op->llseek)
        return file->f_op->llseek(file, offset, whence);
    return no_llseek(file, offset, whence);
}

int iterate_dir(struct file *file, struct dir_context *ctx)
{
    struct inode *inode = file_inode(file);
    if (!file->f_op || (!file->f_op->iterate && !file->f_op->iterate_shared))
        return -ENOTDIR;
    if (inode->i_flags & S_DEAD)
        return -ENOENT;
    // The listing resumes at f_pos, and the position reached is stored back even when the handler
    // returns an error.
    ctx->pos = file->f_pos;
    int res = file->f_op->iterate_shared ? file->f_op->iterate_shared(file, ctx)
                                         : file->f_op->iterate(file, ctx);
    file->f_pos = ctx->pos;
    return res;
}

int vfs_fsync(struct file *file, int datasync)
{
    if (!file->f_op || !file->f_op->fsync)
        return -EINVAL;
    return file->f_op->fsync(file, 0, MAX_LFS_FILESIZE, datasync);
}

static loff_t vfs_setpos(struct file *file, loff_t offset, loff_t maxsize)
{
    // The end itself is a valid position: offset == maxsize passes, one more gives -EINVAL.
    if (offset < 0 || offset > maxsize)
        return -EINVAL;
    if (offset != file->f_pos) {
        file->f_pos = offset;
        // A real move clears f_version, so state a file system has tied to the old position no
        // longer matches. Seeking to the current position keeps it.
        file->f_version = 0;
    }
    return offset;
}

// Treats the file as one run of data with a hole at eof. With eof 100, SEEK_DATA from 40 stays at
// 40, SEEK_HOLE from 40 gives 100, and either one from 100 gives -ENXIO.
loff_t generic_file_llseek_size(struct file *file, loff_t offset, int whence, loff_t maxsize,
                                loff_t eof)
{
    switch (whence) {
    case SEEK_END:
        offset += eof;
        break;
    case SEEK_CUR:
        // A pure position query returns at once, without the range check.
        if (offset == 0)
            return file->f_pos;
        offset += file->f_pos;
        break;
    case SEEK_DATA:
        if (offset < 0 || offset >= eof)
            return -ENXIO;
        break;
    case SEEK_HOLE:
        if (offset < 0 || offset >= eof)
            return -ENXIO;
        offset = eof;
        break;
    case SEEK_SET:
        break;
    default:
        return -EINVAL;
    }
    return vfs_setpos(file, offset, maxsize);
}

loff_t generic_file_llseek(struct file *file, loff_t offset, int whence)
{
    struct inode *inode = file_inode(file);
    return generic_file_llseek_size(file, offset, whence, inode->i_sb->s_maxbytes,
                                    i_size_read(inode));
}

loff_t default_llseek(struct file *file, loff_t offset, int whence)
{
    return generic_file_llseek_size(file, offset, whence, MAX_LFS_FILESIZE,
                                    i_size_read(file_inode(file)));
}

loff_t fixed_size_llseek(struct file *file, loff_t offset, int whence, loff_t size)
{
    // SEEK_DATA and SEEK_HOLE are refused here because the shared helper would accept them. Size
    // is both limit and end: with size 16, SEEK_END -4 gives 12 and SEEK_END +1 gives -EINVAL.
    if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END)
        return -EINVAL;
    return generic_file_llseek_size(file, offset, whence, size, size);
}

loff_t no_llseek(struct file *, loff_t, int) { return -ESPIPE; }
// Reports success without moving, whereas no_llseek fails.
loff_t noop_llseek(struct file *file, loff_t, int) { return file->f_pos; }

ssize_t generic_read_dir(struct file *, char __user *, size_t, loff_t *) { return -EISDIR; }

ssize_t simple_read_from_buffer(void __user *to, size_t count, loff_t *ppos, const void *from,
                                size_t available)
{
    loff_t pos = *ppos;
    if (pos < 0)
        return -EINVAL;
    // Returning here at or past the end also keeps available - pos below from wrapping around.
    if ((size_t)pos >= available || !count)
        return 0;
    // With 10 bytes available, pos 8 and count 5, 2 bytes are copied and *ppos becomes 10; the
    // next call returns 0.
    if (count > available - pos)
        count = available - pos;
    size_t left = copy_to_user(to, (const char *)from + pos, count);
    // Only a copy that moved nothing is a fault. A partial one returns the bytes that got through
    // and advances by that many.
    if (left == count)
        return -EFAULT;
    count -= left;
    *ppos = pos + count;
    return (ssize_t)count;
}

ssize_t simple_write_to_buffer(void *to, size_t available, loff_t *ppos,
                               const void __user *from, size_t count)
{
    loff_t pos = *ppos;
    if (pos < 0)
        return -EINVAL;
    if ((size_t)pos >= available || !count)
        return 0;
    // Input beyond the buffer is cut off, so the caller sees a count smaller than it asked for.
    if (count > available - pos)
        count = available - pos;
    size_t left = copy_from_user((char *)to + pos, from, count);
    if (left == count)
        return -EFAULT;
    count -= left;
    *ppos = pos + count;
    return (ssize_t)count;
}

int simple_open(struct inode *inode, struct file *file)
{
    // With no i_private, private_data stays as it was, which is NULL from dentry_open's zeroed
    // allocation.
    if (inode->i_private)
        file->private_data = inode->i_private;
    return 0;
}

int nonseekable_open(struct inode *, struct file *filp)
{
    // Meant as an open hook: it clears bits dentry_open has just set, after which vfs_llseek
    // returns -ESPIPE.
    filp->f_mode &= ~(FMODE_LSEEK | FMODE_PREAD | FMODE_PWRITE);
    return 0;
}

} // extern "C"

EXPORT_SYMBOL(dentry_open);
EXPORT_SYMBOL(fput);
EXPORT_SYMBOL(vfs_read);
EXPORT_SYMBOL(vfs_write);
EXPORT_SYMBOL(vfs_llseek);
EXPORT_SYMBOL(iterate_dir);
EXPORT_SYMBOL(vfs_fsync);
EXPORT_SYMBOL(generic_file_llseek);
EXPORT_SYMBOL(generic_file_llseek_size);
EXPORT_SYMBOL(default_llseek);
EXPORT_SYMBOL(fixed_size_llseek);
EXPORT_SYMBOL(no_llseek);
EXPORT_SYMBOL(noop_llseek);
EXPORT_SYMBOL(generic_read_dir);
EXPORT_SYMBOL(simple_read_from_buffer);
EXPORT_SYMBOL(simple_write_to_buffer);
EXPORT_SYMBOL(simple_open);
EXPORT_SYMBOL(nonseekable_open);
