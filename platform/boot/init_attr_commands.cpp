// Attribute commands of the first program's stand-in: setfattr, getfattr, chmod, truncate and
// touch, enough to reach extended attributes and attribute changes from /init.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/boot/init_commands.h"
#include "platform/kernel/errno.h"
#include "platform/kernel/fs/fcntl.h"
#include "platform/kernel/fs/vfs_api.h"

namespace {

typedef void (*out_fn)(const char *);

void fail(out_fn out, const char *cmd, const char *what, int err)
{
    char line[320];
    snprintf(line, sizeof(line), "%s: %s: failed: %d\n", cmd, what, err);
    out(line);
}

// -n NAME [-v VALUE] FILE (setfattr) or -n NAME FILE (getfattr); false on bad usage.
bool parse_attr_args(int argc, char **argv, const char **name, const char **value,
                     const char **file)
{
    *name = *value = *file = nullptr;
    for (int i = 1; i < argc; i++) {
        if (!strcmp(argv[i], "-n") && i + 1 < argc)
            *name = argv[++i];
        else if (!strcmp(argv[i], "-v") && i + 1 < argc)
            *value = argv[++i];
        else if (!*file && argv[i][0] != '-')
            *file = argv[i];
        else
            return false;
    }
    return *name && *file;
}

int cmd_setfattr(int argc, char **argv, out_fn out)
{
    const char *name, *value, *file;
    if (!parse_attr_args(argc, argv, &name, &value, &file)) {
        out("setfattr: usage: setfattr -n NAME [-v VALUE] FILE\n");
        return 1;
    }
    if (!value)
        value = "";
    int err = kx_vfs_setxattr(file, name, value, strlen(value), 0);
    if (err) {
        fail(out, "setfattr", file, err);
        return 1;
    }
    return 0;
}

int cmd_getfattr(int argc, char **argv, out_fn out)
{
    const char *name, *value, *file;
    if (!parse_attr_args(argc, argv, &name, &value, &file) || value) {
        out("getfattr: usage: getfattr -n NAME FILE\n");
        return 1;
    }
    char buf[1024];
    ssize_t n = kx_vfs_getxattr(file, name, buf, sizeof(buf));
    if (n < 0) {
        char line[320];
        snprintf(line, sizeof(line), "%s: %s: %s\n", file, name,
                 n == -ENODATA ? "No such attribute" : "failed");
        out(line);
        return 1;
    }
    // Printable values between quotes, anything else as hexadecimal.
    bool printable = true;
    for (ssize_t i = 0; i < n; i++)
        if ((unsigned char)buf[i] < 0x20 || (unsigned char)buf[i] > 0x7e || buf[i] == '"')
            printable = false;
    std::string line = "# file: ";
    line += file;
    line += "\n";
    line += name;
    line += "=";
    if (printable) {
        line += '"';
        line.append(buf, (size_t)n);
        line += '"';
    } else {
        line += "0x";
        for (ssize_t i = 0; i < n; i++) {
            char hex[3];
            snprintf(hex, sizeof(hex), "%02x", (unsigned char)buf[i]);
            line += hex;
        }
    }
    line += "\n";
    out(line.c_str());
    return 0;
}

int cmd_chmod(int argc, char **argv, out_fn out)
{
    char *end = nullptr;
    unsigned long mode = argc == 3 ? strtoul(argv[1], &end, 8) : 0;
    if (argc != 3 || !end || *end || mode > 07777) {
        out("chmod: usage: chmod OCTAL-MODE FILE\n");
        return 1;
    }
    int err = kx_vfs_chmod(argv[2], (umode_t)mode);
    if (err) {
        fail(out, "chmod", argv[2], err);
        return 1;
    }
    return 0;
}

int cmd_truncate(int argc, char **argv, out_fn out)
{
    char *end = nullptr;
    long long size = argc == 4 && !strcmp(argv[1], "-s") ? strtoll(argv[2], &end, 10) : -1;
    if (size < 0 || !end || *end) {
        out("truncate: usage: truncate -s SIZE FILE\n");
        return 1;
    }
    int err = kx_vfs_truncate(argv[3], size);
    if (err == -ENOENT) {
        // As the tool does: a missing file is created first.
        struct file *f = kx_vfs_open(argv[3], O_WRONLY | O_CREAT, 0644);
        err = IS_ERR(f) ? (int)PTR_ERR(f) : kx_vfs_close(f);
        if (!err)
            err = kx_vfs_truncate(argv[3], size);
    }
    if (err) {
        fail(out, "truncate", argv[3], err);
        return 1;
    }
    return 0;
}

int cmd_touch(int argc, char **argv, out_fn out)
{
    if (argc < 2) {
        out("touch: usage: touch FILE...\n");
        return 1;
    }
    int status = 0;
    for (int i = 1; i < argc; i++) {
        int err = kx_vfs_utimes(argv[i], nullptr);
        if (err == -ENOENT) {
            struct file *f = kx_vfs_open(argv[i], O_WRONLY | O_CREAT, 0644);
            err = IS_ERR(f) ? (int)PTR_ERR(f) : kx_vfs_close(f);
        }
        if (err) {
            fail(out, "touch", argv[i], err);
            status = 1;
        }
    }
    return status;
}

} // namespace

KX_INIT_COMMAND("setfattr", cmd_setfattr)
KX_INIT_COMMAND("getfattr", cmd_getfattr)
KX_INIT_COMMAND("chmod", cmd_chmod)
KX_INIT_COMMAND("truncate", cmd_truncate)
KX_INIT_COMMAND("touch", cmd_touch)
