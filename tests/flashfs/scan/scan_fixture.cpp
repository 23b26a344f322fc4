// The mount-and-remount device of the scan tests and the tree description.
#include "tests/flashfs/scan/scan_fixture.h"

#include <cstring>
#include <functional>

#include "flashfs/yaffs_mtdif.h"
#include "platform/kernel/fs/fs.h"
#include "platform/kernel/mtd/flash_mtd.h"

// Keeps a simulated flash chip alive while the yaffs device on top of it is torn down and rebuilt,
// so that what a new mount knows comes from the flash. The mount functions go through prepare,
// which resets the device, and then initialise it; sync pushes pending state out, while drop
// discards it. describe_tree flattens the mounted tree into a map from path to text, and
// check_after_cut compares three such maps: the one found after a cut and those before and after
// the interrupted step.
const char *format_name(Format f)
{
    switch (f) {
    case Format::yaffs2_oob:
        return "yaffs2 oob";
    case Format::yaffs2_inband:
        return "yaffs2 inband";
    case Format::yaffs1_512:
        return "yaffs1 512";
    case Format::nor:
        return "nor";
    }
    return "?";
}

// A size of 0 selects the default for the format: 1 for yaffs1, 2 for NOR and 4 for the rest.
ScanDev::ScanDev(Format f, u32 size_mib) : format(f)
{
    flash_geometry g;
    switch (f) {
    case Format::yaffs1_512:
        g = flash_geo_nand_512(size_mib ? size_mib : 1);
        break;
    case Format::nor:
        g = flash_geo_nor(size_mib ? size_mib : 2, 65536);
        break;
    default:
        g = flash_geo_nand_2k(size_mib ? size_mib : 4);
        break;
    }
    chip = flash_chip_create(&g);
    mtd = flash_mtd_create(chip, "scan");
}

ScanDev::ScanDev(Format f, const flash_geometry &g) : format(f)
{
    chip = flash_chip_create(&g);
    mtd = flash_mtd_create(chip, "scan");
}

// Torn down from the top: the device refers to the mtd through driver_context, and the mtd was
// created on the chip.
ScanDev::~ScanDev()
{
    if (mounted)
        yaffs_deinitialise(&dev);
    flash_mtd_destroy(mtd);
    flash_chip_destroy(chip);
}

// Wipes the whole device, so an earlier mount must have been deinitialised first, and parameters a
// test wants to change must be set after this call.
void ScanDev::prepare(bool read_only)
{
    dev = {};
    yaffs_param *p = &dev.param;
    p->name = "scan";
    p->total_bytes_per_chunk = mtd->writesize;
    p->chunks_per_block = mtd->erasesize / mtd->writesize;
    p->start_block = 0;
    // end_block is inclusive: 4 MiB in 128 KiB blocks makes 32 blocks, 0 to 31.
    p->end_block = (u32)(mtd->size / mtd->erasesize) - 1;
    p->n_reserved_blocks = 5;
    p->n_caches = 10;
    p->is_yaffs2 = format != Format::yaffs1_512;
    p->inband_tags = format == Format::yaffs2_inband;
    dev.read_only = read_only;
    dev.driver_context = mtd;
    yaffs_mtd_drv_install(&dev);
    // A negative value leaves disable_summary as it stands after the driver install.
    if (summaries >= 0)
        p->disable_summary = summaries ? 0 : 1;
}

int ScanDev::mount(bool read_only)
{
    prepare(read_only);
    int r = yaffs_guts_initialise(&dev);
    mounted = r == 1;
    return r;
}

// The choice stays in d.summaries, so later mounts of the same ScanDev keep it.
int mount_with_summaries(ScanDev &d, bool on, bool read_only)
{
    d.summaries = on ? 1 : 0;
    return d.mount(read_only);
}

// With skip_rd set the checkpoint is not read and the state comes from a scan. The flag is written
// after prepare, which would clear it.
int mount_checkpt(ScanDev &d, bool skip_rd)
{
    d.prepare();
    d.dev.param.skip_checkpt_rd = skip_rd;
    int r = yaffs_guts_initialise(&d.dev);
    d.mounted = r == 1;
    return r;
}

// Cached data goes out first, then each file is flushed, then the dirty directories. Files are
// found through the hash buckets, not the directory tree, so their place in the tree does not
// matter. No checkpoint is saved here.
void ScanDev::sync()
{
    yaffs_flush_whole_cache(&dev, 0);
    for (int b = 0; b < YAFFS_NOBJECT_BUCKETS; b++) {
        list_head *i;
        list_for_each(i, &dev.obj_bucket[b].list) {
            yaffs_obj *o = list_entry(i, yaffs_obj, hash_link);
            if (o->variant_type == YAFFS_OBJECT_TYPE_FILE)
                yaffs_flush_file(o, 0, 0, 0);
        }
    }
    yaffs_update_dirty_dirs(&dev);
}

void ScanDev::sync_and_unmount()
{
    if (!mounted)
        return;
    sync();
    yaffs_deinitialise(&dev);
    mounted = false;
}

// Unlike sync_and_unmount this writes nothing back first, so unsynced changes are lost, as in a
// power cut. Calling it when unmounted does no harm.
void ScanDev::drop()
{
    if (mounted)
        yaffs_deinitialise(&dev);
    mounted = false;
}

void ScanDev::check_invariants()
{
    EXPECT_EQ(dev.n_free_chunks, yaffs_count_free_chunks(&dev));
    int allocating = 0;
    int erased = 0;
    for (int b = dev.internal_start_block; b <= dev.internal_end_block; b++) {
        yaffs_block_info *bi = yaffs_get_block_info(&dev, b);
        yaffs_block_state s = bi->block_state;
        if (s == YAFFS_BLOCK_STATE_DEAD)
            continue;
        EXPECT_EQ(bi->pages_in_use, yaffs_count_chunk_bits(&dev, b)) << "block " << b;
        if (s == YAFFS_BLOCK_STATE_ALLOCATING) {
            allocating++;
            // A block in the allocating state must be the one the cursor points at. None at all is
            // also valid, as after a yaffs1 scan.
            EXPECT_EQ(b, dev.alloc_block);
        }
        if (s == YAFFS_BLOCK_STATE_EMPTY)
            erased++;
    }
    EXPECT_LE(allocating, 1);
    EXPECT_EQ(erased, dev.n_erased_blocks);
}

std::string pattern(int tag, int len)
{
    std::string s((size_t)len, '\0');
    // i * 7 alone repeats every 256 bytes; adding i >> 8 makes neighbouring stretches differ, so a
    // misplaced chunk shows. For tag 1, byte 0 is 37, byte 256 is 38 and byte 512 is 39.
    for (int i = 0; i < len; i++)
        s[(size_t)i] = (char)((tag * 37 + i * 7 + (i >> 8)) & 0xff);
    return s;
}

// Returns null only if the create fails; the result of the write is not reported. Empty data skips
// the write.
yaffs_obj *make_file(yaffs_obj *dir, const char *name, const std::string &data)
{
    yaffs_obj *f = yaffs_create_file(dir, name, S_IFREG | 0644, 0, 0);
    if (f && !data.empty())
        yaffs_wr_file(f, (const u8 *)data.data(), 0, (int)data.size(), 0);
    return f;
}

std::string read_all(yaffs_obj *obj)
{
    s64 len = yaffs_get_obj_length(obj);
    std::string s((size_t)len, '\0');
    if (len > 0)
        yaffs_file_rd(obj, (u8 *)s.data(), 0, (int)len);
    return s;
}

// A three-byte regular file "abc" with mode 0644 becomes "1 33188 3|abc": type, mode, size, then
// the content after the bar. kind_of and bytes_of depend on this layout. The root itself gets no
// entry, and times and owners are left out.
Tree describe_tree(yaffs_dev *dev)
{
    Tree t;
    std::function<void(yaffs_obj *, const std::string &)> walk = [&](yaffs_obj *dir,
                                                                      const std::string &path) {
        list_head *i;
        list_for_each(i, &dir->variant.dir_variant.children) {
            yaffs_obj *o = list_entry(i, yaffs_obj, siblings);
            char name[YAFFS_MAX_NAME_LENGTH + 1];
            yaffs_get_obj_name(o, name, (int)sizeof(name));
            std::string p = path;
            p.append("/").append(name);
            std::string d = std::to_string(o->variant_type);
            d.append(" ").append(std::to_string(o->yst_mode));
            switch (o->variant_type) {
            case YAFFS_OBJECT_TYPE_FILE:
                d.append(" ").append(std::to_string(o->variant.file_variant.file_size));
                d.append("|").append(read_all(o));
                break;
            case YAFFS_OBJECT_TYPE_SYMLINK:
                d.append("|").append(o->variant.symlink_variant.alias
                                         ? o->variant.symlink_variant.alias
                                         : "(none)");
                break;
            case YAFFS_OBJECT_TYPE_HARDLINK:
                d.append("|").append(std::to_string(
                    o->variant.hardlink_variant.equiv_obj
                        ? (int)o->variant.hardlink_variant.equiv_obj->obj_id
                        : -1));
                break;
            default:
                break;
            }
            t[p] = d;
            if (o->variant_type == YAFFS_OBJECT_TYPE_DIRECTORY)
                walk(o, p);
        }
    };
    walk(dev->root_dir, "");
    return t;
}

namespace {

std::string kind_of(const std::string &desc)
{
    return desc.substr(0, desc.find(' '));
}

// Only digits and spaces precede the first bar, so bars within the content do no harm.
std::string bytes_of(const std::string &desc)
{
    size_t bar = desc.find('|');
    return bar == std::string::npos ? std::string() : desc.substr(bar + 1);
}

// Accepts an exact match with either state. Otherwise the type must match one of them, and each
// byte must be zero or equal the old or new byte at the same offset. From "abc" to "xyzw", "xbz"
// passes and "xbq" fails at byte 2. Mode and size may differ.
void check_in_flight(const std::string &path, const std::string &got, const Tree &before,
                     const Tree &after)
{
    auto b = before.find(path);
    auto a = after.find(path);
    ASSERT_TRUE(b != before.end() || a != after.end()) << "object from nowhere: " << path;
    if (b != before.end() && got == b->second)
        return;
    if (a != after.end() && got == a->second)
        return;
    std::string kind = kind_of(got);
    ASSERT_TRUE((b != before.end() && kind_of(b->second) == kind) ||
                (a != after.end() && kind_of(a->second) == kind))
        << path << " has another type";
    std::string old_bytes = b != before.end() ? bytes_of(b->second) : std::string();
    std::string new_bytes = a != after.end() ? bytes_of(a->second) : std::string();
    std::string bytes = bytes_of(got);
    for (size_t i = 0; i < bytes.size(); i++) {
        bool ok = bytes[i] == 0 || (i < old_bytes.size() && bytes[i] == old_bytes[i]) ||
                  (i < new_bytes.size() && bytes[i] == new_bytes[i]);
        ASSERT_TRUE(ok) << path << " byte " << i << " belongs to no version of it";
    }
}

} // namespace

void check_after_cut(const Tree &got, const Tree &before, const Tree &after)
{
    // Only paths the step left unchanged must be present. One that it created, changed or removed
    // may be missing; if found, check_in_flight judges it.
    for (const auto &[path, desc] : before) {
        auto a = after.find(path);
        if (a != after.end() && a->second == desc) {
            ASSERT_EQ(got.count(path), 1u) << "synced object lost: " << path;
            ASSERT_EQ(got.at(path), desc) << "synced object changed: " << path;
        }
    }
    for (const auto &[path, desc] : got)
        ASSERT_NO_FATAL_FAILURE(check_in_flight(path, desc, before, after));
}
