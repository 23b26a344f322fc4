// Every test of this program starts from the root file system as it boots: what an earlier test
// left below / (files, directories, mounts, device nodes) is taken away, and the caller is root.
#include <gtest/gtest.h>

#include <string>

#include "platform/kernel/fs/vfs_api.h"
#include "tests/platform/kernel/fs/fs_test_util.h"

namespace {

void remove_tree(const std::string &path)
{
    while (kx_vfs_umount(path.c_str(), MNT_FORCE) == 0) {
    }
    struct kstat st;
    if (kx_vfs_lstat(path.c_str(), &st))
        return;
    if (!S_ISDIR(st.mode)) {
        kx_vfs_unlink(path.c_str());
        return;
    }
    kx_vfs_chmod(path.c_str(), 0755);
    for (const std::string &name : list_dir(path.c_str()))
        remove_tree(path + "/" + name);
    kx_vfs_rmdir(path.c_str());
}

struct clean_root : testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo &) override
    {
        kx_vfs_init();
        kx_set_cred(0, 0, true);
        for (const std::string &name : list_dir("/"))
            if (name != "dev" && name != "proc" && name != "sys")
                remove_tree("/" + name);
        for (const std::string &name : list_dir("/dev"))
            remove_tree("/dev/" + name);
    }
};

const bool installed = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new clean_root);
    return true;
}();

} // namespace
