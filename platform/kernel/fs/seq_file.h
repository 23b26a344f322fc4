// Sequential files: a text produced record by record (start/next/stop/show) into a buffer that
// grows on overflow, served to reads of any size and position as one continuous text.
#pragma once

#include <cstdarg>
#include <mutex>

#include "platform/kernel/fs/fs.h"

// Defines the state of one open sequential file and the callbacks that feed it. Callbacks write
// through the seq_* helpers, and the reader watches count against size to see whether a record
// fitted.
struct seq_operations;

struct seq_file {
    char *buf;
    size_t size;
    // Start of the unread text in buf; count bytes follow it.
    size_t from;
    size_t count;
    size_t pad_until;
    // Record position, advanced by next; read_pos is the byte position.
    loff_t index;
    loff_t read_pos;
    // Owned separately; seq_release destroys and frees it.
    std::mutex *lock;
    const struct seq_operations *op;
    int poll_event;
    const struct file *file;
    void *private_data; // the platform's `private`, a reserved word in C++
};

struct seq_operations {
    void *(*start)(struct seq_file *m, loff_t *pos);
    // Called once after every start, even when v is null or an error pointer.
    void (*stop)(struct seq_file *m, void *v);
    // Must advance *pos, even at the end.
    void *(*next)(struct seq_file *m, void *v, loff_t *pos);
    // Returns 0, SEQ_SKIP to drop the record, or a negative error. It may run again for the same
    // record.
    int (*show)(struct seq_file *m, void *v);
};

#define SEQ_SKIP 1
// Non-null marker, not to be dereferenced.
#define SEQ_START_TOKEN ((void *)1)

static inline bool seq_has_overflowed(struct seq_file *m) { return m->count == m->size; }

extern "C" {
int seq_open(struct file *file, const struct seq_operations *op);
ssize_t seq_read(struct file *file, char __user *buf, size_t size, loff_t *ppos);
loff_t seq_lseek(struct file *file, loff_t offset, int whence);
int seq_release(struct inode *inode, struct file *file);
void *__seq_open_private(struct file *file, const struct seq_operations *ops, int psize);
int seq_open_private(struct file *file, const struct seq_operations *ops, int psize);
int seq_release_private(struct inode *inode, struct file *file);

int single_open(struct file *file, int (*show)(struct seq_file *, void *), void *data);
int single_open_size(struct file *file, int (*show)(struct seq_file *, void *), void *data,
                     size_t size);
int single_release(struct inode *inode, struct file *file);

void seq_printf(struct seq_file *m, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void seq_vprintf(struct seq_file *m, const char *fmt, va_list args);
void seq_puts(struct seq_file *m, const char *s);
void seq_putc(struct seq_file *m, char c);
void seq_write(struct seq_file *m, const void *data, size_t len);
void seq_pad(struct seq_file *m, char c);
void seq_put_decimal_ull(struct seq_file *m, const char *delimiter, unsigned long long num);
void seq_put_decimal_ll(struct seq_file *m, const char *delimiter, long long num);
}

// Call before printing the field; seq_pad fills it afterwards.
static inline void seq_setwidth(struct seq_file *m, size_t size) { m->pad_until = m->count + size; }
