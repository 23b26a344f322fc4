// Writes to every writable file of /proc and /sys on a freshly booted default board with the
// switch module loaded, so that the switch's control file meets the board's switch. Input: a path
// line ("/proc/switch/board\n", one of the writable files) or two bytes that pick the file among
// those found at boot, then what is written to it.
#include "fuzz/fuzz_target.h"

#include <cstring>
#include <string>
#include <vector>

#include "platform/kernel/fs/fcntl.h"
#include "platform/kernel/fs/fs.h"
#include "platform/kernel/fs/vfs_api.h"

namespace {

// Writable regular files below dir; links are not followed, so every file is found once.
void find_writable(const std::string &dir, int depth, std::vector<std::string> &out)
{
    const std::vector<std::string> names = kx_fuzz_list_dir(dir.c_str());
    for (const std::string &name : names) {
        std::string path = dir + "/" + name;
        struct kstat st;
        if (kx_vfs_lstat(path.c_str(), &st))
            continue;
        if (S_ISREG(st.mode) && (st.mode & 0222))
            out.push_back(path);
        else if (S_ISDIR(st.mode) && depth < 12 && name != "self" && name != "thread-self" &&
                 (name[0] < '0' || name[0] > '9'))
            find_writable(path, depth + 1, out);
    }
}

const std::vector<std::string> &writable_files()
{
    static std::vector<std::string> files;
    if (files.empty()) {
        find_writable("/proc", 0, files);
        find_writable("/sys", 0, files);
    }
    return files;
}

} // namespace

KX_FUZZ_FRESH_TARGET(procsys)
{
    if (size < 2)
        return;
    kx_fuzz_boot();
    kx_fuzz_switch_load();
    const std::vector<std::string> &files = writable_files();
    if (files.empty())
        return;
    std::string path;
    size_t skip = 2;
    if (data[0] == '/') {
        const u8 *nl = (const u8 *)memchr(data, '\n', size);
        if (!nl)
            return;
        path.assign((const char *)data, (size_t)(nl - data));
        skip = (size_t)(nl - data) + 1;
        bool known = false;
        for (const std::string &f : files)
            known = known || f == path;
        if (!known)
            return;
    } else {
        path = files[((size_t)data[0] << 8 | data[1]) % files.size()];
    }
    struct file *f = kx_vfs_open(path.c_str(), O_WRONLY, 0);
    if (IS_ERR(f))
        return;
    kx_vfs_write(f, data + skip, size - skip);
    kx_vfs_close(f);
}
