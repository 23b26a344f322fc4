// The yaffs1 tagger over the driver table. The data of yaffs1 chunks is protected by the MTD
// driver's own ECC, so the spare's two data-ECC fields stay erased.
#include "flashfs/yaffs_tagscompat.h"

#include <cstring>

#include "flashfs/yaffs_packedtags1.h"
#include "flashfs/yaffs_trace.h"

namespace {

// Stores and reads yaffs1 tags in a chunk's spare bytes and fits four routines into the device's
// tagger table. A write starts from an all-0xff spare, then either sets the deletion mark or packs
// the tags into it, and hands it to the driver with the data. A read reverses that path and counts
// the tag ECC results on the device. The block query and the bad-block marking use the same two
// driver wrappers, but look at or set the block status byte of the block's first two chunks.
constexpr int spare_size = sizeof(struct yaffs_spare);

void erased_spare(struct yaffs_spare *spare)
{
    memset(spare, 0xff, sizeof(*spare));
}

bool spare_is_erased(const struct yaffs_spare *spare)
{
    const u8 *b = (const u8 *)spare;
    for (int i = 0; i < spare_size; i++)
        if (b[i] != 0xff)
            return false;
    return true;
}

int yaffs_wr_nand(struct yaffs_dev *dev, int nand_chunk, const u8 *data,
                  const struct yaffs_spare *spare)
{
    return dev->drv.write_chunk(dev, nand_chunk, data, (int)dev->data_bytes_per_chunk,
                                (const u8 *)spare, spare_size);
}

int yaffs_rd_chunk_nand(struct yaffs_dev *dev, int nand_chunk, u8 *data,
                        struct yaffs_spare *spare, enum yaffs_ecc_result *ecc_result)
{
    return dev->drv.read_chunk(dev, nand_chunk, data, (int)dev->data_bytes_per_chunk,
                               (u8 *)spare, spare_size, ecc_result);
}

} // namespace

int yaffs_tags_compat_wr(struct yaffs_dev *dev, int nand_chunk, const u8 *data,
                         const struct yaffs_ext_tags *ext_tags)
{
    struct yaffs_spare spare;
    erased_spare(&spare);

    // A deletion record holds nothing but the page status; the other spare bytes stay 0xff, so no
    // tags are packed for it.
    if (ext_tags->is_deleted) {
        spare.page_status = YAFFS_DELETED_PAGE_STATUS;
    } else {
        struct yaffs_tags tags;
        yaffs_pack_tags1(&tags, ext_tags, dev->data_bytes_per_chunk);
        yaffs_load_tags_to_spare(&spare, &tags);
    }
    return yaffs_wr_nand(dev, nand_chunk, data, &spare);
}

int yaffs_tags_compat_rd(struct yaffs_dev *dev, int nand_chunk, u8 *data,
                         struct yaffs_ext_tags *ext_tags)
{
    struct yaffs_spare spare;
    enum yaffs_ecc_result ecc_result = YAFFS_ECC_RESULT_UNKNOWN;

    erased_spare(&spare);
    if (!yaffs_rd_chunk_nand(dev, nand_chunk, data, &spare, &ecc_result))
        return YAFFS_FAIL;
    // A caller that wants only the data passes no tags and stops here, before any of the counters
    // can change.
    if (!ext_tags)
        return YAFFS_OK;

    // A status result of 7 or more still counts as live, so deletion is decided by a threshold and
    // not by an exact match with the mark.
    ext_tags->is_deleted = yaffs_spare_status_bits(spare.page_status) < 7 ? 1 : 0;
    ext_tags->ecc_result = ecc_result;
    ext_tags->block_bad = 0;
    ext_tags->chunk_used = spare_is_erased(&spare) ? 0 : 1;

    // For an erased spare the object id, chunk id, serial and byte count are not written, so a
    // caller must look at chunk_used before it uses them.
    if (ext_tags->chunk_used) {
        struct yaffs_tags tags;
        yaffs_get_tags_from_spare(&spare, &tags);
        switch (yaffs_check_tags_ecc(&tags)) {
        case 1:
            dev->n_tags_ecc_fixed++;
            break;
        case -1:
            dev->n_tags_ecc_unfixed++;
            break;
        default:
            break;
        }
        ext_tags->obj_id = yaffs_tags1_obj_id(&tags);
        ext_tags->chunk_id = yaffs_tags1_chunk_id(&tags);
        ext_tags->serial_number = yaffs_tags1_serial(&tags);
        ext_tags->n_bytes = yaffs_tags1_n_bytes_lsb(&tags);
        // The low part of the byte count is 10 bits wide, enough below 1024. On a 2048-byte chunk,
        // a count of 1500 is stored as 476 in the low part and 1 in the high part: 476 | (1 << 10)
        // = 1500.
        if (dev->data_bytes_per_chunk >= 1024)
            ext_tags->n_bytes |= yaffs_tags1_n_bytes_msb(&tags) << 10;
    }
    return YAFFS_OK;
}

int yaffs_tags_compat_query_block(struct yaffs_dev *dev, int block_no,
                                  enum yaffs_block_state *state, u32 *seq_number)
{
    struct yaffs_spare spare0, spare1;
    enum yaffs_ecc_result ecc_result;
    int chunk0 = block_no * (int)dev->param.chunks_per_block;

    *seq_number = 0;
    erased_spare(&spare0);
    erased_spare(&spare1);
    yaffs_rd_chunk_nand(dev, chunk0, nullptr, &spare0, &ecc_result);
    yaffs_rd_chunk_nand(dev, chunk0 + 1, nullptr, &spare1, &ecc_result);

    // The AND keeps a bit only if both chunks have it set, so a mark in either spare is enough to
    // make the block dead. This test comes before the erased test because a mark also makes the
    // spare non-erased.
    if (yaffs_spare_status_bits(spare0.block_status & spare1.block_status) < 7)
        *state = YAFFS_BLOCK_STATE_DEAD;
    else if (spare_is_erased(&spare0))
        *state = YAFFS_BLOCK_STATE_EMPTY;
    else
        *state = YAFFS_BLOCK_STATE_NEEDS_SCAN;
    return YAFFS_OK;
}

int yaffs_tags_compat_mark_bad(struct yaffs_dev *dev, int block_no)
{
    struct yaffs_spare spare;
    int chunk0 = block_no * (int)dev->param.chunks_per_block;

    erased_spare(&spare);
    spare.block_status = YAFFS_BAD_BLOCK_MARK;
    yaffs_wr_nand(dev, chunk0, nullptr, &spare);
    yaffs_wr_nand(dev, chunk0 + 1, nullptr, &spare);
    return YAFFS_OK;
}

void yaffs_tags_compat_install(struct yaffs_dev *dev)
{
    struct yaffs_tags_handler *tagger = &dev->tagger;

    // A slot that is already set keeps its handler, so a driver's own routines must be in the
    // table before this call.
    if (dev->param.is_yaffs2)
        return;
    if (!tagger->write_chunk_tags)
        tagger->write_chunk_tags = yaffs_tags_compat_wr;
    if (!tagger->read_chunk_tags)
        tagger->read_chunk_tags = yaffs_tags_compat_rd;
    if (!tagger->query_block)
        tagger->query_block = yaffs_tags_compat_query_block;
    if (!tagger->mark_bad)
        tagger->mark_bad = yaffs_tags_compat_mark_bad;
}
