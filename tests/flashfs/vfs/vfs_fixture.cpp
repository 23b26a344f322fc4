// Flash devices mounted through the VFS for the file system's VFS tests.
#include "tests/flashfs/vfs/vfs_fixture.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/kernel/fs/fs.h"
#include "platform/kernel/mtd/flash_mtd.h"

// Builds a flash chip in memory, wraps it in an MTD device and mounts it by its block-device path,
// then turns the mounted tree into a path-to-text map that tests can compare with ==. MountedFlash
// owns the chip and the MTD device and takes them down in the reverse order of their making. The
// recovery helpers work on clones: tree_of_copies gets its option strings from
// recovery_mount_opts, and for each one tree_of_copy clones the chip, mounts the clone, describes
// it and destroys it. Failures in reading or mounting become text in the map, so they show up as
// differences.
const std::vector<FlashFormat> flash_formats = {
    {"nand_hamming", Geo::nand_2k, "yaffs2", nullptr},
    {"mlc_bch", Geo::mlc_4k, "yaffs2", nullptr},
    {"nand_inband_chosen", Geo::nand_2k_tight, "yaffs2", nullptr},
    {"nand_inband_option", Geo::nand_2k, "yaffs2", "inband-tags"},
    {"yaffs1_512", Geo::nand_512, "yaffs", nullptr},
    {"nor", Geo::nor, "yaffs2", nullptr},
};

void PrintTo(const FlashFormat &f, std::ostream *os) { *os << f.name; }

const std::vector<SweepFormat> sweep_formats = {
    {"nand_hamming", Geo::nand_2k, 2, "yaffs2", nullptr},
    {"mlc_bch", Geo::mlc_4k, 8, "yaffs2", nullptr},
    {"nand_inband", Geo::nand_2k, 2, "yaffs2", "inband-tags"},
    {"yaffs1_512", Geo::nand_512, 1, "yaffs", nullptr},
    {"nor", Geo::nor, 2, "yaffs2", nullptr},
};

void PrintTo(const SweepFormat &f, std::ostream *os) { *os << f.name; }

std::string sweep_format_name(const ::testing::TestParamInfo<SweepFormat> &i) { return i.param.name; }

u32 env_u32(const char *name, u32 fallback)
{
    const char *v = getenv(name);
    // Base 0 accepts decimal, 0x hexadecimal and leading-0 octal, so "0x10" gives 16. A variable
    // set to an empty string counts as unset.
    return v && *v ? (u32)strtoul(v, nullptr, 0) : fallback;
}

void register_yaffs()
{
    static bool done;
    if (!done) {
        kx_vfs_init();
        // A failed ASSERT returns from this function with `done` still false, so the next caller
        // tries the registration again.
        ASSERT_EQ(init_yaffs_fs(), 0);
        kx_vfs_mkdir("/mnt", 0755);
        done = true;
    }
}

MountedFlash::MountedFlash(Geo g, u32 size_mib, const char *where) : target(where)
{
    register_yaffs();
    // The result is ignored because the directory may well exist: register_yaffs makes /mnt, and
    // the destructor leaves the target directory behind.
    kx_vfs_mkdir(where, 0755);
    flash_geometry geo;
    switch (g) {
    // A size of 0 selects the default of the geometry, here 4 MiB.
    case Geo::nand_2k: geo = flash_geo_nand_2k(size_mib ? size_mib : 4); break;
    case Geo::mlc_4k: geo = flash_geo_mlc_4k(size_mib ? size_mib : 16); break;
    case Geo::nand_2k_tight:
        geo = flash_geo_nand_2k(size_mib ? size_mib : 4);
        // Replaces the free OOB list with a single region of 20 bytes at offset 2, which leaves
        // too little room for the tags outside the page data.
        geo.n_oob_free = 1;
        geo.oob_free[0] = {2, 20};
        break;
    case Geo::nand_512: geo = flash_geo_nand_512(size_mib ? size_mib : 2); break;
    case Geo::nor: geo = flash_geo_nor(size_mib ? size_mib : 4, 65536); break;
    }
    chip = flash_chip_create(&geo);
    mtd = flash_mtd_create(chip, "data");
    // EXPECT and not ASSERT, because a fatal assertion cannot return from a constructor. The index
    // used for the path below is valid only once the device is registered.
    EXPECT_EQ(add_mtd_device(mtd), 0);
    dev_path = "/dev/mtdblock" + std::to_string(mtd->index);
}

MountedFlash::~MountedFlash()
{
    // The result is ignored since a test may have unmounted already or never mounted. The mount
    // has to go before the device under it, and the chip last because the MTD device was made on
    // it.
    kx_vfs_umount(target.c_str(), 0);
    del_mtd_device(mtd);
    flash_mtd_destroy(mtd);
    flash_chip_destroy(chip);
}

int MountedFlash::mount(const char *type, const char *opts, u32 flags)
{
    return kx_vfs_mount(type, dev_path.c_str(), target.c_str(), flags, opts);
}

int MountedFlash::umount() { return kx_vfs_umount(target.c_str(), 0); }

yaffs_dev *MountedFlash::dev()
{
    struct path p;
    if (kern_path(target.c_str(), LOOKUP_FOLLOW, &p))
        return nullptr;
    // With nothing mounted at the target, the path resolves to the plain directory in the file
    // system above it. The magic check keeps that superblock from being taken for a yaffs one.
    yaffs_dev *d = p.dentry->d_sb->s_magic == YAFFS_MAGIC ? yaffs_super_to_dev(p.dentry->d_sb)
                                                          : nullptr;
    // Drops the reference that kern_path took. The returned pointer is not held by it, so use it
    // only while the mount lasts.
    path_put(&p);
    return d;
}

std::string read_file(const std::string &path)
{
    std::vector<char> buf(1 << 20);
    ssize_t n = kx_vfs_read_file(path.c_str(), buf.data(), buf.size());
    // An error becomes content, so -5 reads as "<error -5>" and a tree comparison shows it as a
    // difference.
    if (n < 0)
        return "<error " + std::to_string(n) + ">";
    return std::string(buf.data(), (size_t)n);
}

void write_file(const std::string &path, const std::string &content)
{
    // A short write fails as well as an error. The ASSERT leaves only this function, so the
    // calling test runs on.
    ASSERT_EQ(kx_vfs_write_file(path.c_str(), content.data(), content.size()),
              (ssize_t)content.size())
        << path;
}

std::string pattern(size_t n, unsigned seed)
{
    std::string s(n, '\0');
    unsigned x = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; i++) {
        x = x * 1103515245u + 12345u;
        // Takes bits 16 to 23, as the low bits of such a generator repeat after short periods.
        // Seed 0 starts with x = 1, steps to 1103527590 and gives 0xc6 as the first byte. A
        // shorter pattern is a prefix of a longer one with the same seed.
        s[i] = (char)(x >> 16);
    }
    return s;
}

namespace {

struct names {
    std::vector<std::string> v;
};

int collect(void *ctx, const char *name, int len, u64, unsigned)
{
    std::string n(name, (size_t)len);
    // Keeping "." would make walk descend into the same directory without end.
    if (n != "." && n != "..")
        ((names *)ctx)->v.push_back(n);
    return 0;
}

void walk(const std::string &dir, const std::string &rel, std::map<std::string, std::string> &out)
{
    names n;
    // Collects the names first, so the reads and the recursion below run after the directory
    // iteration has ended.
    kx_vfs_readdir(dir.c_str(), collect, &n);
    for (const std::string &name : n.v) {
        std::string path = dir + "/" + name;
        // Keys leave out the mount point, so trees seen at /mnt and /copy compare equal.
        std::string key = rel + "/" + name;
        struct kstat st = {};
        if (kx_vfs_lstat(path.c_str(), &st)) {
            out[key] = "<lstat failed>";
            continue;
        }
        // The mode includes the type bits and prints in decimal: a regular file with 0644 gives
        // 33188.
        std::string d = "mode " + std::to_string(st.mode) + " nlink " + std::to_string(st.nlink);
        if (S_ISREG(st.mode))
            d += " size " + std::to_string(st.size) + " data " + read_file(path);
        if (S_ISLNK(st.mode)) {
            char target[256] = {};
            // The length bounds the text, and an error gives an empty target.
            int len = kx_vfs_readlink(path.c_str(), target, sizeof(target) - 1);
            d += " -> " + std::string(target, len > 0 ? (size_t)len : 0);
        }
        if (S_ISCHR(st.mode) || S_ISBLK(st.mode))
            d += " rdev " + std::to_string(MAJOR(st.rdev)) + ":" + std::to_string(MINOR(st.rdev));
        out[key] = d;
        // The mode comes from lstat, so a symlink to a directory is not entered and cannot cause a
        // loop.
        if (S_ISDIR(st.mode))
            walk(path, key, out);
    }
}

} // namespace

std::map<std::string, std::string> describe_tree(const std::string &dir)
{
    std::map<std::string, std::string> out;
    walk(dir, "", out);
    return out;
}

namespace {

// A memory chip with the cells, page and block meta data of `c`.
flash_chip *copy_of(flash_chip *c)
{
    flash_chip *d = flash_chip_create(&c->geo);
    if (!d)
        return nullptr;
    const u32 ppb = c->geo.pages_per_block;
    const u32 stride = c->geo.page_size + c->geo.oob_size;
    for (u32 b = 0; b < c->geo.block_count; b++) {
        memcpy(d->block_meta + (size_t)b * 8, c->block_meta + (size_t)b * 8, 8);
        // One bit per block: block 37 is bit 5 of word 1. A block with a clear bit keeps the state
        // that flash_chip_create gave it; without a bitmap each block is copied.
        if (c->filled && !(c->filled[b / 32] >> (b % 32) & 1))
            continue;
        for (u32 p = b * ppb; p < (b + 1) * ppb; p++) {
            memcpy(flash_page_cells(d, p), flash_page_cells(c, p), stride);
            d->page_meta[p] = c->page_meta[p];
        }
    }
    return d;
}

} // namespace

std::map<std::string, std::string> tree_of_copy(flash_chip *chip, const char *type, const char *opts)
{
    std::map<std::string, std::string> tree;
    flash_chip *copy = copy_of(chip);
    mtd_info *mtd = copy ? flash_mtd_create(copy, "copy") : nullptr;
    if (!mtd || add_mtd_device(mtd)) {
        // Real keys start with "/", so this one cannot collide with a path.
        tree["<error>"] = "could not make the copy";
    } else {
        kx_vfs_mkdir("/copy", 0755);
        const std::string dev = "/dev/mtdblock" + std::to_string(mtd->index);
        int err = kx_vfs_mount(type, dev.c_str(), "/copy", 0, opts);
        if (err) {
            tree["<error>"] = "mount failed: " + std::to_string(err);
        } else {
            tree = describe_tree("/copy");
            kx_vfs_umount("/copy", 0);
        }
        del_mtd_device(mtd);
    }
    if (mtd)
        flash_mtd_destroy(mtd);
    if (copy)
        flash_chip_destroy(copy);
    return tree;
}

std::vector<std::string> recovery_mount_opts(const char *type, const char *base)
{
    const std::string b = base && *base ? std::string(base) + "," : "";
    if (strcmp(type, "yaffs2"))
        return {b + "no-checkpoint-read"};
    // With the base "inband-tags" the first entry is "inband-tags", its trailing comma cut off,
    // and the second is "inband-tags,no-checkpoint-read".
    return {b.empty() ? "" : b.substr(0, b.size() - 1), b + "no-checkpoint-read",
            b + "no-checkpoint-read,disable-summary"};
}

std::map<std::string, std::string> tree_of_copies(flash_chip *chip, const char *type, const char *base,
                                                  std::string *disagree)
{
    disagree->clear();
    std::map<std::string, std::string> first;
    bool have_first = false;
    for (const std::string &opts : recovery_mount_opts(type, base)) {
        std::map<std::string, std::string> t = tree_of_copy(chip, type, opts.c_str());
        if (!have_first) {
            first = t;
            have_first = true;
            continue;
        }
        if (t == first)
            continue;
        *disagree += "the mount \"" + opts + "\" of a copy differs at";
        // Paths that are missing or different in the later tree are listed plainly, and those
        // found only there get a "+".
        for (const auto &[k, v] : first)
            if (!t.count(k) || t.at(k) != v)
                *disagree += " " + k;
        for (const auto &[k, v] : t)
            if (!first.count(k))
                *disagree += " +" + k;
        *disagree += "; ";
    }
    return first;
}
