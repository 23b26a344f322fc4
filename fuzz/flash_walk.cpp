// What the flash targets do with a mounted image: walk it, read it, write to it, unmount.
#include "fuzz/flash_walk.h"
#include "fuzz/fuzz_target.h"

#include <cstdio>
#include <string>
#include <vector>

#include "flashfs/yaffs_vfs.h"
#include "platform/kernel/fs/fcntl.h"
#include "platform/kernel/fs/fs.h"
#include "platform/kernel/fs/vfs_api.h"
#include "platform/kernel/mtd/flash_mtd.h"
#include "platform/kernel/mtd/mtd.h"

namespace {

void walk(const std::string &dir, int depth)
{
    const std::vector<std::string> names = kx_fuzz_list_dir(dir.c_str(), 256);
    static char buf[1 << 16];
    for (const std::string &name : names) {
        std::string path = dir + "/" + name;
        struct kstat st;
        if (kx_vfs_lstat(path.c_str(), &st))
            continue;
        if (S_ISREG(st.mode))
            kx_vfs_read_file(path.c_str(), buf, sizeof(buf));
        else if (S_ISLNK(st.mode))
            kx_vfs_readlink(path.c_str(), buf, 256);
        else if (S_ISDIR(st.mode) && depth < 8)
            walk(path, depth + 1);
    }
}

} // namespace

void kx_fuzz_flash_setup(const char *mount_point)
{
    static bool done;
    if (done)
        return;
    done = true;
    kx_vfs_init();
    init_yaffs_fs();
    kx_vfs_mkdir(mount_point, 0755);
}

void kx_fuzz_flash_exercise(struct flash_chip *chip, const char *type, const char *opts,
                            const char *mount_point)
{
    struct mtd_info *mtd = flash_mtd_create(chip, "fuzz");
    if (!mtd)
        return;
    if (add_mtd_device(mtd)) {
        flash_mtd_destroy(mtd);
        return;
    }
    char dev[32];
    snprintf(dev, sizeof(dev), "/dev/mtdblock%d", mtd->index);
    if (!kx_vfs_mount(type, dev, mount_point, 0, opts)) {
        walk(mount_point, 0);
        std::string f = std::string(mount_point) + "/fuzz-new";
        kx_vfs_write_file(f.c_str(), "written after the mount\n", 24);
        kx_vfs_sync();
        walk(mount_point, 0);
        kx_vfs_umount(mount_point, 0);
    }
    del_mtd_device(mtd);
    flash_mtd_destroy(mtd);
}
