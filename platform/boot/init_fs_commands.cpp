// File system commands of the first program's stand-in beside its builtins: umount, rm, mv, ln,
// rmdir, stat, sync, fsync and df. Each makes the one VFS call its tool would make and, when that
// fails, prints the error number it returned.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/boot/init_commands.h"
#include "platform/kernel/errno.h"
#include "platform/kernel/fs/fcntl.h"
#include "platform/kernel/fs/fs.h"
#include "platform/kernel/fs/vfs_api.h"

namespace {

typedef void (*out_fn)(const char *);

// Formats into the heap: paths may be as long as the VFS takes, and the boot's stack is small.
std::string format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(nullptr, 0, fmt, ap);
    va_end(ap);
    std::string s(n > 0 ? (size_t)n : 0, '\0');
    va_start(ap, fmt);
    vsnprintf(s.data(), s.size() + 1, fmt, ap);
    va_end(ap);
    return s;
}

void fail(out_fn out, const char *cmd, const char *what, int err)
{
    out(format("%s: %s: failed: %d\n", cmd, what, err).c_str());
}

int usage(out_fn out, const char *text)
{
    out(text);
    return 1;
}

int cmd_umount(int argc, char **argv, out_fn out)
{
    if (argc < 2)
        return usage(out, "umount: usage: umount DIR\n");
    int err = kx_vfs_umount(argv[1], 0);
    if (err) {
        fail(out, "umount", argv[1], err);
        return 1;
    }
    return 0;
}

// rm [-f] FILE...: -f passes over names that do not exist.
int cmd_rm(int argc, char **argv, out_fn out)
{
    int i = 1;
    bool force = i < argc && !strcmp(argv[i], "-f");
    if (force)
        i++;
    if (i >= argc)
        return force ? 0 : usage(out, "rm: usage: rm [-f] FILE...\n");
    int status = 0;
    for (; i < argc; i++) {
        int err = kx_vfs_unlink(argv[i]);
        if (err && !(force && err == -ENOENT)) {
            fail(out, "rm", argv[i], err);
            status = 1;
        }
    }
    return status;
}

int cmd_rmdir(int argc, char **argv, out_fn out)
{
    if (argc < 2)
        return usage(out, "rmdir: usage: rmdir DIR...\n");
    int status = 0;
    for (int i = 1; i < argc; i++) {
        int err = kx_vfs_rmdir(argv[i]);
        if (err) {
            fail(out, "rmdir", argv[i], err);
            status = 1;
        }
    }
    return status;
}

// mv OLD NEW: into NEW when it is a directory, as the tool does.
int cmd_mv(int argc, char **argv, out_fn out)
{
    if (argc != 3)
        return usage(out, "mv: usage: mv OLD NEW\n");
    std::string dst = argv[2];
    struct kstat st;
    if (!kx_vfs_stat(argv[2], &st) && S_ISDIR(st.mode)) {
        const char *base = strrchr(argv[1], '/');
        dst += '/';
        dst += base ? base + 1 : argv[1];
    }
    int err = kx_vfs_rename(argv[1], dst.c_str());
    if (err) {
        fail(out, "mv", argv[1], err);
        return 1;
    }
    return 0;
}

// ln [-s] TARGET LINK
int cmd_ln(int argc, char **argv, out_fn out)
{
    bool sym = argc == 4 && !strcmp(argv[1], "-s");
    if (argc != 3 && !sym)
        return usage(out, "ln: usage: ln [-s] TARGET LINK\n");
    const char *target = argv[argc - 2], *link = argv[argc - 1];
    int err = sym ? kx_vfs_symlink(target, link) : kx_vfs_link(target, link);
    if (err) {
        fail(out, "ln", link, err);
        return 1;
    }
    return 0;
}

const char *type_name(umode_t mode)
{
    switch (mode & S_IFMT) {
    case S_IFREG:
        return "regular file";
    case S_IFDIR:
        return "directory";
    case S_IFLNK:
        return "symbolic link";
    case S_IFCHR:
        return "character special file";
    case S_IFBLK:
        return "block special file";
    case S_IFIFO:
        return "fifo";
    default:
        return "socket";
    }
}

// stat FILE...: the link itself, not what it points to, as the tool shows by default.
int cmd_stat(int argc, char **argv, out_fn out)
{
    if (argc < 2)
        return usage(out, "stat: usage: stat FILE...\n");
    int status = 0;
    for (int i = 1; i < argc; i++) {
        struct kstat st;
        int err = kx_vfs_lstat(argv[i], &st);
        if (err) {
            fail(out, "stat", argv[i], err);
            status = 1;
            continue;
        }
        std::string name = argv[i];
        if (S_ISLNK(st.mode)) {
            std::string target(4096, '\0');
            int n = kx_vfs_readlink(argv[i], target.data(), target.size());
            if (n >= 0)
                name += " -> " + target.substr(0, (size_t)n);
        }
        out(format("  File: %s\n  Size: %lld\tBlocks: %llu\t%s\nInode: %llu\tLinks: %u\n"
                 "Access: (%04o)\tUid: %u\tGid: %u\n",
                 name.c_str(), (long long)st.size, (unsigned long long)st.blocks,
                 type_name(st.mode), (unsigned long long)st.ino, st.nlink,
                 (unsigned)(st.mode & 07777), st.uid, st.gid)
                .c_str());
    }
    return status;
}

int cmd_sync(int, char **, out_fn out)
{
    int err = kx_vfs_sync();
    if (err) {
        fail(out, "sync", "writing back", err);
        return 1;
    }
    return 0;
}

// fsync FILE...: opened for reading, which is all an fsync needs.
int cmd_fsync(int argc, char **argv, out_fn out)
{
    if (argc < 2)
        return usage(out, "fsync: usage: fsync FILE...\n");
    int status = 0;
    for (int i = 1; i < argc; i++) {
        struct file *f = kx_vfs_open(argv[i], O_RDONLY, 0);
        int err = IS_ERR(f) ? (int)PTR_ERR(f) : kx_vfs_fsync(f);
        if (!IS_ERR(f)) {
            int cerr = kx_vfs_close(f);
            if (!err)
                err = cerr;
        }
        if (err) {
            fail(out, "fsync", argv[i], err);
            status = 1;
        }
    }
    return status;
}

// df [PATH...]: the file system holding each path (the root by default), in 1 KiB blocks.
int cmd_df(int argc, char **argv, out_fn out)
{
    const char *root[] = {"df", "/"};
    if (argc < 2) {
        argv = (char **)root;
        argc = 2;
    }
    out("1K-blocks      Used Available Use% Path\n");
    int status = 0;
    for (int i = 1; i < argc; i++) {
        struct kstatfs st;
        int err = kx_vfs_statfs(argv[i], &st);
        if (err) {
            fail(out, "df", argv[i], err);
            status = 1;
            continue;
        }
        u64 kb = st.f_bsize > 0 ? (u64)st.f_bsize : 1024;
        u64 total = st.f_blocks * kb / 1024, avail = st.f_bavail * kb / 1024;
        u64 used = (st.f_blocks - (st.f_bfree < st.f_blocks ? st.f_bfree : st.f_blocks)) * kb / 1024;
        // Rounded up, as the tool does: a file system with anything used is never shown at 0%.
        u64 pct = used + avail ? (used * 100 + used + avail - 1) / (used + avail) : 0;
        out(format("%9llu %9llu %9llu %3llu%% %s\n", (unsigned long long)total,
                 (unsigned long long)used, (unsigned long long)avail, (unsigned long long)pct,
                 argv[i])
                .c_str());
    }
    return status;
}

} // namespace

KX_INIT_COMMAND("umount", cmd_umount)
KX_INIT_COMMAND("rm", cmd_rm)
KX_INIT_COMMAND("rmdir", cmd_rmdir)
KX_INIT_COMMAND("mv", cmd_mv)
KX_INIT_COMMAND("ln", cmd_ln)
KX_INIT_COMMAND("stat", cmd_stat)
KX_INIT_COMMAND("sync", cmd_sync)
KX_INIT_COMMAND("fsync", cmd_fsync)
KX_INIT_COMMAND("df", cmd_df)
