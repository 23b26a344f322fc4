// Extended attribute records in the area behind an object header: a little-endian size word,
// the NUL-terminated name and the value, one record after another. The area comes from the
// flash, so every size word is checked before it is followed: a damaged area ends the walk and
// no read or write ever leaves it.
#include <cstring>

#include "flashfs/yaffs_core.h"
#include "platform/kernel/errno.h"

namespace {

s32 size_at(const u8 *buf, int pos)
{
    u32 v = (u32)buf[pos] | (u32)buf[pos + 1] << 8 | (u32)buf[pos + 2] << 16 |
            (u32)buf[pos + 3] << 24;
    return (s32)v;
}

void put_size(u8 *buf, int pos, s32 size)
{
    u32 v = (u32)size;
    buf[pos] = (u8)v;
    buf[pos + 1] = (u8)(v >> 8);
    buf[pos + 2] = (u8)(v >> 16);
    buf[pos + 3] = (u8)(v >> 24);
}

// The size word of the record at pos, or 0 when the records end there.
s32 record_size(const u8 *buf, int bsize, int pos)
{
    if (pos < 0 || bsize - pos < 4)
        return 0;
    s32 size = size_at(buf, pos);
    if (size <= 0 || size >= bsize || pos + size >= bsize)
        return 0;
    return size;
}

// Length of the name stored in the record at pos: its bytes up to the NUL, never past the record.
int stored_name_len(const u8 *buf, int pos, s32 size)
{
    int n = 0;
    while (n < size - 4 && buf[pos + 4 + n])
        n++;
    return n;
}

} // namespace

int yaffs_nval_find(struct yaffs_dev *, const u8 *buf, int bsize, const char *name,
                    int *exist_size)
{
    int name_len = (int)strnlen(name, (size_t)(bsize > 0 ? bsize : 0));
    int pos = 0;
    for (s32 size = record_size(buf, bsize, pos); size > 0; size = record_size(buf, bsize, pos)) {
        // The stored name with its NUL equals the given one: compare name_len + 1 bytes, all of
        // them inside the record.
        if (size - 4 >= name_len + 1 && !memcmp(buf + pos + 4, name, (size_t)name_len) &&
            buf[pos + 4 + name_len] == 0) {
            if (exist_size)
                *exist_size = size;
            return pos;
        }
        pos += size;
    }
    if (exist_size)
        *exist_size = 0;
    return -ENODATA;
}

int yaffs_nval_used(struct yaffs_dev *, const u8 *buf, int bsize)
{
    int pos = 0;
    for (s32 size = record_size(buf, bsize, pos); size > 0; size = record_size(buf, bsize, pos))
        pos += size;
    return pos;
}

int yaffs_nval_hasvalues(struct yaffs_dev *dev, const u8 *buf, int bsize)
{
    return yaffs_nval_used(dev, buf, bsize) > 0 ? 1 : 0;
}

int yaffs_nval_get(struct yaffs_dev *dev, const u8 *buf, int bsize, const char *name, u8 *value,
                   int value_size)
{
    int size;
    int pos = yaffs_nval_find(dev, buf, bsize, name, &size);
    if (pos < 0)
        return -ENODATA;
    if (pos >= bsize)
        return -ERANGE;
    int name_len = stored_name_len(buf, pos, size);
    int value_len = size - 4 - name_len - 1;
    if (value_len < 0)
        value_len = 0;
    if (!value_size)
        return value_len;
    if (value_len > value_size)
        return -ERANGE;
    memcpy(value, buf + pos + 4 + name_len + 1, (size_t)value_len);
    return value_len;
}

int yaffs_nval_list(struct yaffs_dev *, const u8 *buf, int bsize, char *list, int list_size)
{
    int pos = 0;
    int filled = 0;
    for (s32 size = record_size(buf, bsize, pos); size > 4; size = record_size(buf, bsize, pos)) {
        int name_len = stored_name_len(buf, pos, size);
        if (filled + name_len + 1 >= list_size)
            break;
        memcpy(list + filled, buf + pos + 4, (size_t)name_len);
        list[filled + name_len] = 0;
        filled += name_len + 1;
        pos += size;
    }
    return filled;
}

int yaffs_nval_del(struct yaffs_dev *dev, u8 *buf, int bsize, const char *name)
{
    int size;
    int pos = yaffs_nval_find(dev, buf, bsize, name, &size);
    if (pos < 0 || pos >= bsize)
        return -ENODATA;
    memmove(buf + pos, buf + pos + size, (size_t)(bsize - pos - size));
    memset(buf + bsize - size, 0, (size_t)size);
    return 0;
}

int yaffs_nval_set(struct yaffs_dev *dev, u8 *buf, int bsize, const char *name, const u8 *value,
                   int value_size, int flags)
{
    int name_len = (int)strnlen(name, (size_t)(bsize > 0 ? bsize : 0));
    int exist_size;
    int pos = yaffs_nval_find(dev, buf, bsize, name, &exist_size);

    if ((flags & YAFFS_XATTR_CREATE) && pos >= 0)
        return -EEXIST;
    if ((flags & YAFFS_XATTR_REPLACE) && pos < 0)
        return -ENODATA;
    if (value_size < 0)
        return -ENOSPC;

    int used = yaffs_nval_used(dev, buf, bsize);
    int space = bsize - used + exist_size;
    s64 rec_size = 4 + (s64)name_len + 1 + value_size;
    // The walk ends at a record that reaches the end of the area, so a record must end before it.
    if (rec_size >= space)
        return -ENOSPC;

    if (pos >= 0) {
        yaffs_nval_del(dev, buf, bsize, name);
        used = yaffs_nval_used(dev, buf, bsize);
    }
    put_size(buf, used, (s32)rec_size);
    memcpy(buf + used + 4, name, (size_t)name_len);
    buf[used + 4 + name_len] = 0;
    memcpy(buf + used + 4 + name_len + 1, value, (size_t)value_size);
    return 0;
}
