// Sequential files. A read regenerates records from the file's record index; when a record does
// not fit, the buffer doubles and the record is produced again, so texts of any size come out whole.
#include "platform/kernel/fs/seq_file.h"

#include <cstring>
#include <new>

#include "platform/kernel/export.h"
#include "platform/kernel/printk.h"
#include "platform/kernel/slab.h"
#include "platform/kernel/uaccess.h"

// Turns an iterator over records into a byte stream for read and lseek. seq_open attaches a zeroed
// seq_file to the file; seq_read then drives start, show, next and stop, while the print helpers
// append to the shared buffer and signal a full one by setting count to size. Text the caller had
// no room for stays in the buffer, described by from and count, and index names the next record to
// produce. The mutex serialises reads and seeks on one open file. Each open variant needs its
// matching release, since they differ in what they own.
#define SEQ_PAGE 4096u

namespace {

void seq_set_overflow(struct seq_file *m) { m->count = m->size; }

// Plain kmalloc here; the platform falls back to vmalloc for large buffers.
char *seq_buf_alloc(size_t size) { return (char *)kmalloc(size, GFP_KERNEL); }

// Replays records from the first one to put the state at byte offset. Returns 0, a negative error,
// or -EAGAIN after enlarging the buffer, in which case the caller must call again from scratch.
int traverse(struct seq_file *m, loff_t offset)
{
    loff_t pos = 0;
    int error = 0;
    void *p;

    m->index = 0;
    m->count = m->from = 0;
    if (!offset)
        return 0;
    if (!m->buf) {
        m->buf = seq_buf_alloc(m->size = SEQ_PAGE);
        if (!m->buf)
            return -ENOMEM;
    }
    p = m->op->start(m, &m->index);
    while (p) {
        error = (int)PTR_ERR(p);
        if (IS_ERR(p))
            break;
        error = m->op->show(m, p);
        if (error < 0)
            break;
        // A positive result means skip: the record's text is dropped and does not count towards
        // the offset.
        if (error) {
            error = 0;
            m->count = 0;
        }
        if (seq_has_overflowed(m))
            goto overflow;
        // Advances before the offset test, so index already names the record after the one left in
        // the buffer.
        p = m->op->next(m, p, &m->index);
        // The offset falls inside this record. With 100-byte records and offset 250, pos is 200,
        // so from becomes 50 and the last 50 bytes remain to be served.
        if (pos + (loff_t)m->count > offset) {
            m->from = (size_t)(offset - pos);
            m->count -= m->from;
            break;
        }
        pos += (loff_t)m->count;
        m->count = 0;
        if (pos == offset)
            break;
    }
    m->op->stop(m, p);
    return error;

overflow:
    m->op->stop(m, p);
    kfree(m->buf);
    m->count = 0;
    // If this fails, buf is null and the next use starts again at SEQ_PAGE.
    m->buf = seq_buf_alloc(m->size <<= 1);
    return !m->buf ? -ENOMEM : -EAGAIN;
}

// Yields one non-null token at position 0 and the end anywhere else, so show runs for a single
// record.
void *single_start(struct seq_file *, loff_t *pos) { return *pos ? nullptr : SEQ_START_TOKEN; }

void *single_next(struct seq_file *, void *, loff_t *pos)
{
    // Without this step the next read would start at 0 again and repeat the text forever.
    ++*pos;
    return nullptr;
}

void single_stop(struct seq_file *, void *) {}

} // namespace

extern "C" {

int seq_open(struct file *file, const struct seq_operations *op)
{
    // Zeroed memory matters: a null buf makes the first read allocate, and count, index and
    // read_pos start at 0.
    struct seq_file *p = (struct seq_file *)kzalloc(sizeof(*p), GFP_KERNEL);
    if (!p)
        return -ENOMEM;
    void *lock_mem = kmalloc(sizeof(std::mutex), GFP_KERNEL);
    if (!lock_mem) {
        kfree(p);
        return -ENOMEM;
    }
    p->lock = new (lock_mem) std::mutex();
    p->op = op;
    p->file = file;
    file->private_data = p;
    // A sequential file has no meaningful random write position.
    file->f_mode &= ~FMODE_PWRITE;
    return 0;
}

ssize_t seq_read(struct file *file, char __user *buf, size_t size, loff_t *ppos)
{
    struct seq_file *m = (struct seq_file *)file->private_data;
    size_t copied = 0;
    size_t n;
    void *p;
    int err = 0;

    std::lock_guard<std::mutex> g(*m->lock);

    // A read from another position than the last one ended at regenerates up to it.
    if (*ppos != m->read_pos) {
        while ((err = traverse(m, *ppos)) == -EAGAIN)
            ;
        if (err) {
            // Back to the beginning, so that a later read does not continue from a half-finished
            // replay.
            m->read_pos = 0;
            m->index = 0;
            m->count = 0;
            goto done;
        }
        m->read_pos = *ppos;
    }

    if (!m->buf) {
        m->buf = seq_buf_alloc(m->size = SEQ_PAGE);
        if (!m->buf)
            goto enomem;
    }
    // What the previous read left in the buffer goes first.
    if (m->count) {
        n = m->count < size ? m->count : size;
        // On a fault, from and count are untouched and the same bytes are offered again.
        if (copy_to_user(buf, m->buf + m->from, n))
            goto efault;
        m->count -= n;
        m->from += n;
        size -= n;
        buf += n;
        copied += n;
        if (!size)
            goto done;
    }
    m->from = 0;
    p = m->op->start(m, &m->index);
    while (1) {
        // A null p gives err 0, which ends the read as end of file; an error pointer gives its
        // negative code.
        err = (int)PTR_ERR(p);
        if (!p || IS_ERR(p))
            break;
        err = m->op->show(m, p);
        if (err < 0)
            break;
        if (err > 0)
            m->count = 0;
        // Skipped or empty records produce nothing, so go on until one has text; returning 0 here
        // would look like end of file.
        if (!m->count) {
            p = m->op->next(m, p, &m->index);
            continue;
        }
        if (m->count < m->size)
            goto fill;
        // The record did not fit: a buffer twice as large, and the same record again.
        m->op->stop(m, p);
        kfree(m->buf);
        m->count = 0;
        m->buf = seq_buf_alloc(m->size <<= 1);
        if (!m->buf)
            goto enomem;
        // next has not run, so index still names the record that overflowed.
        p = m->op->start(m, &m->index);
    }
    m->op->stop(m, p);
    m->count = 0;
    goto done;
fill:
    // More records, while they fit in what the caller asked for.
    while (1) {
        size_t offs = m->count;
        loff_t pos = m->index;
        p = m->op->next(m, p, &m->index);
        if (pos == m->index) {
            printk(KERN_WARNING "seq_file: %pS did not update position index\n",
                   (void *)m->op->next);
            // Forces progress; otherwise the next read would produce the same record again.
            m->index++;
        }
        if (!p || IS_ERR(p)) {
            err = (int)PTR_ERR(p);
            break;
        }
        // Enough text for the caller. index already points at the record not yet shown, so the
        // next read begins there.
        if (m->count >= size)
            break;
        err = m->op->show(m, p);
        // Drops the partial record and keeps the whole ones before it. On overflow or error index
        // stays on this record for the next read to retry; a skip moves on to the next.
        if (seq_has_overflowed(m) || err) {
            m->count = offs;
            if (err <= 0)
                break;
        }
    }
    m->op->stop(m, p);
    // With 300 bytes buffered and 100 wanted, 100 are copied, leaving from 100 and count 200 for
    // the next read.
    n = m->count < size ? m->count : size;
    if (copy_to_user(buf, m->buf, n))
        goto efault;
    copied += n;
    m->count -= n;
    m->from = n;
done:
    // An error is reported only if nothing was copied; otherwise the caller gets the short count.
    // Both positions advance together, so a sequential read needs no replay.
    if (!copied) {
        copied = (size_t)(ssize_t)err;
    } else {
        *ppos += (loff_t)copied;
        m->read_pos += (loff_t)copied;
    }
    return (ssize_t)copied;
enomem:
    err = -ENOMEM;
    goto done;
efault:
    err = -EFAULT;
    goto done;
}

loff_t seq_lseek(struct file *file, loff_t offset, int whence)
{
    struct seq_file *m = (struct seq_file *)file->private_data;
    // Stays the result for SEEK_END and for negative targets, which leave the position unchanged.
    loff_t retval = -EINVAL;
    std::lock_guard<std::mutex> g(*m->lock);
    switch (whence) {
    case SEEK_CUR:
        offset += file->f_pos;
        [[fallthrough]];
    case SEEK_SET:
        if (offset < 0)
            break;
        retval = offset;
        // When the buffer already stands at the target, its remaining text is kept and no replay
        // is needed.
        if (offset != m->read_pos) {
            while ((retval = traverse(m, offset)) == -EAGAIN)
                ;
            if (retval) {
                file->f_pos = 0;
                m->read_pos = 0;
                m->index = 0;
                m->count = 0;
            } else {
                m->read_pos = offset;
                retval = file->f_pos = offset;
            }
        } else {
            file->f_pos = offset;
        }
    }
    return retval;
}

int seq_release(struct inode *, struct file *file)
{
    struct seq_file *m = (struct seq_file *)file->private_data;
    kfree(m->buf);
    m->lock->~mutex();
    kfree(m->lock);
    kfree(m);
    return 0;
}

// Returns the zeroed private area for the caller to fill, or null with nothing left allocated.
// Release with seq_release_private, which frees it.
void *__seq_open_private(struct file *f, const struct seq_operations *ops, int psize)
{
    void *priv = kzalloc((size_t)psize, GFP_KERNEL);
    if (!priv)
        return nullptr;
    if (seq_open(f, ops)) {
        kfree(priv);
        return nullptr;
    }
    ((struct seq_file *)f->private_data)->private_data = priv;
    return priv;
}

int seq_open_private(struct file *filp, const struct seq_operations *ops, int psize)
{
    return __seq_open_private(filp, ops, psize) ? 0 : -ENOMEM;
}

int seq_release_private(struct inode *inode, struct file *file)
{
    struct seq_file *seq = (struct seq_file *)file->private_data;
    kfree(seq->private_data);
    seq->private_data = nullptr;
    return seq_release(inode, file);
}

int single_open(struct file *file, int (*show)(struct seq_file *, void *), void *data)
{
    // Allocated per open because show differs between callers. Only single_release frees it; plain
    // seq_release would leak it.
    struct seq_operations *op =
        (struct seq_operations *)kmalloc(sizeof(*op), GFP_KERNEL);
    if (!op)
        return -ENOMEM;
    op->start = single_start;
    op->next = single_next;
    op->stop = single_stop;
    op->show = show;
    int res = seq_open(file, op);
    if (!res)
        ((struct seq_file *)file->private_data)->private_data = data;
    else
        kfree(op);
    return res;
}

int single_open_size(struct file *file, int (*show)(struct seq_file *, void *), void *data,
                     size_t size)
{
    // A buffer sized in advance saves running show again after each doubling. The text must be
    // shorter than size, since an exactly full buffer counts as overflow.
    char *buf = seq_buf_alloc(size);
    if (!buf)
        return -ENOMEM;
    int ret = single_open(file, show, data);
    if (ret) {
        kfree(buf);
        return ret;
    }
    struct seq_file *m = (struct seq_file *)file->private_data;
    m->buf = buf;
    m->size = size;
    return 0;
}

int single_release(struct inode *inode, struct file *file)
{
    // Fetched first, because seq_release frees the seq_file that holds the pointer.
    const struct seq_operations *op = ((struct seq_file *)file->private_data)->op;
    int res = seq_release(inode, file);
    kfree(op);
    return res;
}

void seq_vprintf(struct seq_file *m, const char *f, va_list args)
{
    if (m->count < m->size) {
        int len = vsnprintf_k(m->buf + m->count, m->size - m->count, f, args);
        // The length is what the full text needs, so a value reaching the remaining space means it
        // was cut. With 10 bytes left, 9 characters fit and 10 overflow.
        if (len >= 0 && (size_t)len < m->size - m->count) {
            m->count += (size_t)len;
            return;
        }
    }
    seq_set_overflow(m);
}

void seq_printf(struct seq_file *m, const char *f, ...)
{
    va_list args;
    va_start(args, f);
    seq_vprintf(m, f, args);
    va_end(args);
}

void seq_write(struct seq_file *m, const void *data, size_t len)
{
    // Strictly less, because count equal to size is the overflow mark.
    if (m->count + len < m->size) {
        memcpy(m->buf + m->count, data, len);
        m->count += len;
        return;
    }
    seq_set_overflow(m);
}

void seq_puts(struct seq_file *m, const char *s) { seq_write(m, s, strlen(s)); }

void seq_putc(struct seq_file *m, char c)
{
    if (m->count >= m->size)
        return;
    // Filling the last byte makes count equal size, so the record is then treated as overflowed.
    m->buf[m->count++] = c;
}

// Fills with spaces up to the column set by seq_setwidth, then appends c unless it is 0. With
// pad_until 18 and count 13, five spaces are added; text already past the column is not cut.
void seq_pad(struct seq_file *m, char c)
{
    ssize_t size = (ssize_t)m->pad_until - (ssize_t)m->count;
    if (size > 0) {
        if ((size_t)size + m->count > m->size) {
            seq_set_overflow(m);
            return;
        }
        memset(m->buf + m->count, ' ', (size_t)size);
        m->count += (size_t)size;
    }
    if (c)
        seq_putc(m, c);
}

// The delimiter goes in front of the number: " " and 42 give " 42".
void seq_put_decimal_ull(struct seq_file *m, const char *delimiter, unsigned long long num)
{
    seq_printf(m, "%s%llu", delimiter, num);
}

void seq_put_decimal_ll(struct seq_file *m, const char *delimiter, long long num)
{
    seq_printf(m, "%s%lld", delimiter, num);
}

} // extern "C"

EXPORT_SYMBOL(seq_open);
EXPORT_SYMBOL(seq_read);
EXPORT_SYMBOL(seq_lseek);
EXPORT_SYMBOL(seq_release);
EXPORT_SYMBOL(__seq_open_private);
EXPORT_SYMBOL(seq_open_private);
EXPORT_SYMBOL(seq_release_private);
EXPORT_SYMBOL(single_open);
EXPORT_SYMBOL(single_open_size);
EXPORT_SYMBOL(single_release);
EXPORT_SYMBOL(seq_printf);
EXPORT_SYMBOL(seq_vprintf);
EXPORT_SYMBOL(seq_puts);
EXPORT_SYMBOL(seq_putc);
EXPORT_SYMBOL(seq_write);
EXPORT_SYMBOL(seq_pad);
EXPORT_SYMBOL(seq_put_decimal_ull);
EXPORT_SYMBOL(seq_put_decimal_ll);
