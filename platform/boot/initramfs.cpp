// Unpacking of the initial RAM file system: xz (liblzma) and the newc cpio format into the
// root file system, then the RAM disk's memory is given back.
#include "platform/boot/initramfs.h"

#include <cstring>
#include <map>
#include <string>
#include <tuple>

#include <lzma.h>

#include "platform/kernel/addrspace.h"
#include "platform/kernel/fs/fcntl.h"
#include "platform/kernel/fs/fs.h"
#include "platform/kernel/fs/vfs_api.h"
#include "platform/kernel/init.h"
#include "platform/kernel/printk.h"
#include "platform/kernel/setup.h"
#include "platform/kernel/slab.h"
#include "platform/kernel/string.h"

namespace {

// Bound on the unpacked size, so that a hostile stream cannot take all memory.
constexpr size_t kMaxUnpacked = 64u << 20;
constexpr size_t kHeaderLen = 110;
constexpr u32 kPathMax = 4096;

const u8 kXzMagic[6] = {0xfd, '7', 'z', 'X', 'Z', 0x00};

const char *unxz(const u8 *in, size_t len, u8 **out, size_t *outlen)
{
    lzma_stream strm = LZMA_STREAM_INIT;
    if (lzma_stream_decoder(&strm, 256u << 20, LZMA_CONCATENATED) != LZMA_OK)
        return "XZ decompressor ran out of memory";
    size_t cap = len * 4 + 4096, used = 0;
    u8 *buf = (u8 *)kvmalloc(cap, GFP_KERNEL);
    const char *err = nullptr;
    strm.next_in = in;
    strm.avail_in = len;
    for (;;) {
        if (used == cap) {
            if (cap >= kMaxUnpacked) {
                err = "unpacked archive too large";
                break;
            }
            size_t ncap = cap * 2 > kMaxUnpacked ? kMaxUnpacked : cap * 2;
            u8 *nb = (u8 *)kvmalloc(ncap, GFP_KERNEL);
            memcpy(nb, buf, used);
            kvfree(buf);
            buf = nb;
            cap = ncap;
        }
        strm.next_out = buf + used;
        strm.avail_out = cap - used;
        lzma_ret r = lzma_code(&strm, LZMA_FINISH);
        used = cap - strm.avail_out;
        if (r == LZMA_STREAM_END)
            break;
        if (r == LZMA_OK)
            continue;
        if (r == LZMA_BUF_ERROR)
            err = "XZ-compressed data is truncated";
        else if (r == LZMA_MEM_ERROR || r == LZMA_MEMLIMIT_ERROR)
            err = "XZ decompressor ran out of memory";
        else
            err = "XZ-compressed data is corrupt";
        break;
    }
    lzma_end(&strm);
    if (err) {
        kvfree(buf);
        return err;
    }
    *out = buf;
    *outlen = used;
    return nullptr;
}

bool hex8(const u8 *p, u32 *v)
{
    u32 x = 0;
    for (int i = 0; i < 8; i++) {
        u8 c = p[i];
        int d = c >= '0' && c <= '9' ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (d < 0)
            return false;
        x = x << 4 | (u32)d;
    }
    *v = x;
    return true;
}

size_t align4(size_t n) { return (n + 3) & ~(size_t)3; }

void make_path(char *dst, const char *name)
{
    while (name[0] == '.' && name[1] == '/')
        name += 2;
    while (*name == '/')
        name++;
    dst[0] = '/';
    strlcpy(dst + 1, name, kPathMax - 1);
}

// Earlier names of files with more than one link, by inode: a later entry of the same inode is
// linked to the first name, and the one that carries the data fills them all.
struct link_key {
    u32 ino, mode, dev_major, dev_minor;
    bool operator<(const link_key &o) const
    {
        return std::tie(ino, mode, dev_major, dev_minor) <
               std::tie(o.ino, o.mode, o.dev_major, o.dev_minor);
    }
};
typedef std::map<link_key, std::string> link_map;

// An entry replaces what `path` holds when that is of another type (a file over a symlink, a
// directory over a file), as the platform's unpacker does; one of the same type is written over.
void clean_path(const char *path, u32 mode)
{
    struct kstat st;
    if (kx_vfs_lstat(path, &st) || !((st.mode ^ mode) & S_IFMT))
        return;
    if (S_ISDIR(st.mode))
        kx_vfs_rmdir(path);
    else
        kx_vfs_unlink(path);
}

// Writes a regular file's data over what `path` holds.
int write_file(const char *path, umode_t perm, const u8 *data, u32 size)
{
    struct file *f = kx_vfs_open(path, O_WRONLY | O_CREAT | O_TRUNC, perm);
    if (IS_ERR(f))
        return (int)PTR_ERR(f);
    ssize_t n = size ? kx_vfs_write(f, data, size) : 0;
    int cerr = kx_vfs_close(f);
    kx_vfs_chmod(path, perm);
    if (n < 0)
        return (int)n;
    if (n != (ssize_t)size)
        return -ENOSPC;
    return cerr;
}

// 0, or the error that cost this entry.
int write_entry(const char *path, u32 mode, const u8 *data, u32 size, u32 rdev)
{
    umode_t perm = mode & 07777;
    clean_path(path, mode);
    switch (mode & S_IFMT) {
    case S_IFDIR: {
        int r = kx_vfs_mkdir(path, perm);
        if (r == -EEXIST)
            kx_vfs_chmod(path, perm);
        else if (r)
            return r;
        return 0;
    }
    case S_IFREG:
        return write_file(path, perm, data, size);
    case S_IFLNK: {
        char target[kPathMax];
        if (size >= kPathMax)
            return -ENAMETOOLONG;
        memcpy(target, data, size);
        target[size] = 0;
        kx_vfs_unlink(path);
        return kx_vfs_symlink(target, path);
    }
    default:
        // Device nodes, FIFOs and sockets.
        kx_vfs_unlink(path);
        kx_vfs_mknod(path, mode, rdev);
        return 0;
    }
}

// A regular file of several links: the first name is made, later ones are linked to it.
int write_linked(link_map *links, const link_key &key, const char *path, const u8 *data, u32 size)
{
    auto it = links->find(key);
    if (it == links->end()) {
        (*links)[key] = path;
        return write_entry(path, key.mode, data, size, 0);
    }
    kx_vfs_unlink(path);
    int err = kx_vfs_link(it->second.c_str(), path);
    if (!err && size)
        err = write_file(path, key.mode & 07777, data, size);
    return err;
}

const char *unpack_cpio(const u8 *buf, size_t len)
{
    size_t pos = 0;
    char *path = (char *)kmalloc(kPathMax, GFP_KERNEL);
    const char *err = nullptr;
    link_map links;
    for (;;) {
        // Zero padding may sit between and after archives.
        while (pos < len && buf[pos] == 0)
            pos++;
        if (pos == len)
            break;
        if (len - pos < kHeaderLen) {
            err = "truncated cpio archive";
            break;
        }
        const u8 *h = buf + pos;
        if (memcmp(h, "070701", 6) && memcmp(h, "070702", 6)) {
            err = "no cpio magic";
            break;
        }
        u32 f[13];
        bool ok = true;
        for (int i = 0; i < 13; i++)
            ok = ok && hex8(h + 6 + 8 * i, &f[i]);
        if (!ok) {
            err = "broken cpio header";
            break;
        }
        u32 ino = f[0], mode = f[1], nlink = f[4], filesize = f[6], dmaj = f[7], dmin = f[8];
        u32 rmaj = f[9], rmin = f[10], namesize = f[11];
        if (namesize == 0) {
            err = "broken cpio name";
            break;
        }
        size_t name_end = kHeaderLen + namesize;
        size_t data_off = align4(name_end);
        if (len - pos < data_off || (u64)len - pos - data_off < filesize) {
            err = "truncated cpio archive";
            break;
        }
        const char *name = (const char *)h + kHeaderLen;
        if (name[namesize - 1] != 0) {
            err = "broken cpio name";
            break;
        }
        pos += data_off + align4(filesize) < len - pos ? data_off + align4(filesize) : len - pos;
        // A name the VFS cannot take costs only its own entry, as any other entry that cannot be
        // written does.
        if (namesize > kPathMax - 2) {
            printk(KERN_WARNING "initramfs: %.64s...: name too long (%d), entry skipped\n", name,
                   -ENAMETOOLONG);
            continue;
        }
        if (!strcmp(name, "TRAILER!!!")) {
            links.clear(); // inode numbers are the archive's own
            continue;
        }
        if (!strcmp(name, ".") || !strcmp(name, "./"))
            continue;
        make_path(path, name);
        const link_key key = {ino, mode, dmaj, dmin};
        // An entry that cannot be written (its directory missing, say) costs only itself.
        int werr = S_ISREG(mode) && nlink >= 2
                       ? write_linked(&links, key, path, h + data_off, filesize)
                       : write_entry(path, mode, h + data_off, filesize, MKDEV(rmaj, rmin));
        if (werr)
            printk(KERN_WARNING "initramfs: %s: write error %d, entry skipped\n", path, werr);
    }
    kfree(path);
    return err;
}

int populate_rootfs(void)
{
    if (!initrd_start)
        return 0;
    printk(KERN_INFO "Unpacking initramfs...\n");
    const char *err = kx_unpack_to_rootfs(kx_board_to_host(initrd_start),
                                          initrd_end - initrd_start);
    if (err)
        printk(KERN_EMERG "Initramfs unpacking failed: %s\n", err);
    printk(KERN_INFO "Freeing initrd memory: %uK\n", (initrd_end - initrd_start) >> 10);
    initrd_start = initrd_end = 0;
    return 0;
}
rootfs_initcall(populate_rootfs);

} // namespace

const char *kx_unpack_to_rootfs(const void *buf, u32 len)
{
    const u8 *p = (const u8 *)buf;
    if (len >= sizeof(kXzMagic) && !memcmp(p, kXzMagic, sizeof(kXzMagic))) {
        u8 *out;
        size_t outlen;
        const char *err = unxz(p, len, &out, &outlen);
        if (err)
            return err;
        err = unpack_cpio(out, outlen);
        kvfree(out);
        return err;
    }
    if (len >= 6 && (!memcmp(p, "070701", 6) || !memcmp(p, "070702", 6)))
        return unpack_cpio(p, len);
    return "invalid magic at start of compressed archive";
}
