// The fuzz targets' seed corpora and the regression inputs of crashes found, replayed as ordinary
// tests: each input through its target in a process of its own, with the sanitizers of the
// build. A crash, a sanitizer report or kernel trouble in the log fails the case.
// The directory walk must see 64-bit inode numbers of the host's file system in the mips build too.
#define _FILE_OFFSET_BITS 64

#include <gtest/gtest.h>

#include <algorithm>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/fuzz_target.h"
#include "platform/kernel/fs/vfs_api.h"

namespace {

struct Input {
    std::string target;
    std::string path;
    std::string name;
};

void PrintTo(const Input &i, std::ostream *os) { *os << i.path; }

std::vector<std::string> files_in(const std::string &dir)
{
    std::vector<std::string> out;
    if (DIR *d = opendir(dir.c_str())) {
        while (struct dirent *e = readdir(d))
            if (e->d_name[0] != '.')
                out.push_back(e->d_name);
        closedir(d);
    }
    return out;
}

std::string test_name(std::string s)
{
    for (char &c : s)
        if (!isalnum((unsigned char)c))
            c = '_';
    return s;
}

std::vector<Input> inputs()
{
    std::vector<Input> out;
    for (kx_fuzz_target *t = kx_fuzz_targets(); t; t = t->next)
        for (const char *kind : {"corpus", "regressions"}) {
            std::string dir = std::string(KX_FUZZ_DIR) + "/" + kind + "/" + t->name;
            for (const std::string &f : files_in(dir))
                out.push_back({t->name, dir + "/" + f, test_name(std::string(t->name) + "_" + kind + "_" + f)});
        }
    return out;
}

class FuzzReplay : public ::testing::TestWithParam<Input> {};

TEST_P(FuzzReplay, InputRunsClean)
{
    const Input &in = GetParam();
    std::ifstream f(in.path, std::ios::binary);
    ASSERT_TRUE(f) << in.path;
    std::vector<u8> data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    kx_fuzz_target *t = kx_fuzz_find(in.target.c_str());
    ASSERT_NE(t, nullptr);
    kx_fuzz_run(t->fn, data.data(), data.size());
}

INSTANTIATE_TEST_SUITE_P(Inputs, FuzzReplay, ::testing::ValuesIn(inputs()),
                         [](const ::testing::TestParamInfo<Input> &i) { return i.param.name; });

TEST(FuzzTargets, EveryTargetHasASeedCorpus)
{
    for (kx_fuzz_target *t = kx_fuzz_targets(); t; t = t->next)
        EXPECT_FALSE(files_in(std::string(KX_FUZZ_DIR) + "/corpus/" + t->name).empty()) << t->name;
}

// The targets that load the switch module meet its port devices and their files in either build.
TEST(FuzzTargets, SwitchModuleBringsThePortsAndTakesThemAway)
{
    kx_fuzz_boot();
    auto has = [](const char *dev) {
        std::vector<std::string> names = kx_fuzz_list_dir("/sys/class/net");
        return std::find(names.begin(), names.end(), dev) != names.end();
    };
    EXPECT_FALSE(has("lan1"));
    kx_fuzz_switch_load();
    EXPECT_TRUE(has("lan1"));
    EXPECT_TRUE(has("lan5"));
    struct kstat st;
    EXPECT_EQ(0, kx_vfs_stat("/sys/class/net/lan1/mtu", &st));
    kx_fuzz_switch_unload();
    EXPECT_FALSE(has("lan1"));
    EXPECT_TRUE(has("eth0"));
}

} // namespace
