// The simulated-flash device of the tagger tests.
#include "tests/flashfs/tags/tags_fixture.h"

#include "flashfs/yaffs_mtdif.h"
#include "flashfs/yaffs_tagscompat.h"
#include "flashfs/yaffs_tagsmarshall.h"
#include "platform/kernel/mtd/flash_mtd.h"

namespace {

// Sets up a yaffs device on a simulated flash chip and puts recording functions between the tagger
// and the MTD driver. The constructor lets the driver fill its slots, saves the write and read
// functions, puts the recorders in their place and installs the tagger for the chosen mode. A
// recorder notes the lengths it is called with and passes the call on unchanged. It finds its
// TagsDev through one shared pointer, which the constructor sets and the destructor clears, so
// tests must keep only one device alive at a time.
TagsDev *recording_dev;

int recording_write(yaffs_dev *dev, int chunk, const u8 *data, int data_len, const u8 *oob,
                    int oob_len)
{
    recording_dev->write_oob_lens.push_back(oob_len);
    recording_dev->write_data_lens.push_back(data_len);
    return recording_dev->real_write(dev, chunk, data, data_len, oob, oob_len);
}

int recording_read(yaffs_dev *dev, int chunk, u8 *data, int data_len, u8 *oob, int oob_len,
                   yaffs_ecc_result *ecc)
{
    recording_dev->read_oob_lens.push_back(oob_len);
    return recording_dev->real_read(dev, chunk, data, data_len, oob, oob_len, ecc);
}

} // namespace

TagsDev::TagsDev(const flash_geometry &g, bool yaffs2, bool inband) : geo(g)
{
    recording_dev = this;
    chip = flash_chip_create(&geo);
    mtd = flash_mtd_create(chip, "tags");
    dev.driver_context = mtd;
    dev.param.total_bytes_per_chunk = g.page_size;
    dev.param.chunks_per_block = g.pages_per_block;
    dev.param.is_yaffs2 = yaffs2;
    dev.param.inband_tags = inband;
    yaffs_mtd_drv_install(&dev);
    // Inband tags take 16 bytes of the chunk, so a 2048-byte page leaves 2032 bytes for data.
    dev.data_bytes_per_chunk = dev.param.total_bytes_per_chunk - (inband ? 16 : 0);
    // Saved before the slots are replaced; the other way round, each recorder would call itself
    // without end.
    real_write = dev.drv.write_chunk;
    real_read = dev.drv.read_chunk;
    dev.drv.write_chunk = recording_write;
    dev.drv.read_chunk = recording_read;
    if (yaffs2)
        yaffs_tags_marshall_install(&dev);
    else
        yaffs_tags_compat_install(&dev);
}

TagsDev::~TagsDev()
{
    flash_mtd_destroy(mtd);
    flash_chip_destroy(chip);
    recording_dev = nullptr;
}

u8 *TagsDev::cells(int page)
{
    return flash_page_cells(chip, (u32)page);
}

u8 *TagsDev::spare(int page)
{
    return cells(page) + geo.page_size;
}

u8 *TagsDev::free_oob(int page)
{
    return spare(page) + geo.oob_free[0].offset;
}

yaffs_ext_tags data_tags(u32 obj_id, u32 chunk_id, u32 n_bytes, u32 seq)
{
    yaffs_ext_tags t = {};
    t.chunk_used = 1;
    t.obj_id = obj_id;
    t.chunk_id = chunk_id;
    t.n_bytes = n_bytes;
    t.seq_number = seq;
    return t;
}

bool ext_tags_are_zero_but_ecc(const yaffs_ext_tags &t)
{
    return !t.chunk_used && !t.obj_id && !t.chunk_id && !t.n_bytes && !t.block_bad &&
           !t.is_deleted && !t.serial_number && !t.seq_number && !t.extra_available &&
           !t.extra_parent_id && !t.extra_is_shrink && !t.extra_shadows && !t.extra_obj_type &&
           !t.extra_file_size && !t.extra_equiv_id;
}
