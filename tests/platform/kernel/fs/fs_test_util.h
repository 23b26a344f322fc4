// Small helpers of the file-system tests: whole-file reads and writes and directory listings.
#pragma once

#include <set>
#include <string>

#include "platform/kernel/fs/vfs_api.h"

// Wraps the kx_vfs calls so that a test can compare whole files and directories in one expression;
// read_text turns a failed open or read into a "<err -N>" string instead of content.
inline std::string read_text(const char *path, size_t chunk = 65536)
{
    struct file *f = kx_vfs_open(path, O_RDONLY, 0);
    if (IS_ERR(f))
        return "<err " + std::to_string(PTR_ERR(f)) + ">";
    std::string out;
    std::string buf(chunk, '\0');
    ssize_t n;
    while ((n = kx_vfs_read(f, buf.data(), chunk)) > 0)
        out.append(buf.data(), (size_t)n);
    kx_vfs_close(f);
    if (n < 0)
        return "<err " + std::to_string(n) + ">";
    return out;
}

// Returns the bytes written or a negative error; the default flags do not create a missing file.
inline ssize_t write_text(const char *path, const std::string &s, int flags = O_WRONLY)
{
    struct file *f = kx_vfs_open(path, flags, 0644);
    if (IS_ERR(f))
        return PTR_ERR(f);
    ssize_t n = kx_vfs_write(f, s.data(), s.size());
    kx_vfs_close(f);
    return n;
}

inline std::set<std::string> list_dir(const char *path)
{
    std::set<std::string> names;
    // The callback cannot capture, so the set travels through ctx; returning 0 continues the
    // listing.
    kx_vfs_readdir(path, [](void *ctx, const char *name, int len, u64, unsigned) {
        std::string n(name, (size_t)len);
        if (n != "." && n != "..")
            static_cast<std::set<std::string> *>(ctx)->insert(n);
        return 0;
    }, &names);
    return names;
}
