// Packing the extended tags of a yaffs2-mode chunk into 16 bytes and back, and the protection of
// those bytes by the Hamming or the BCH code.
#include "flashfs/yaffs_packedtags2.h"

#include <cstring>

#include "flashfs/yaffs_bch.h"
#include "flashfs/yaffs_trace.h"

namespace {

// Converts extended tags to the 16-byte packed form and back, and adds or checks the parity behind
// it. When packing, the tag words are completed first and the parity is then computed over them;
// when unpacking, the bytes are corrected in place before they are decoded. For an object header
// with extra information, the chunk_id, obj_id and n_bytes words are reused for the parent, the
// type and the size or link target. The free OOB bytes choose between the Hamming and BCH layouts
// when writing, the number of bytes read when checking.
void dump_packed_tags2(const struct yaffs_packed_tags2_tags_only *pt)
{
    yaffs_trace(YAFFS_TRACE_MTD, "packed tags obj %d chunk %d byte %d seq %d", pt->obj_id,
                pt->chunk_id, pt->n_bytes, pt->seq_number);
}

void dump_tags2(const struct yaffs_ext_tags *t)
{
    yaffs_trace(YAFFS_TRACE_MTD,
                "ext.tags eccres %d blkbad %d chused %d obj %d chunk%d byte %d del %d ser %d seq %d",
                t->ecc_result, t->block_bad, t->chunk_used, t->obj_id, t->chunk_id, t->n_bytes,
                t->is_deleted, t->serial_number, t->seq_number);
}

// Files of 2^31 bytes or more keep their header plain: the size would not fit the n_bytes word.
bool extra_fits(const struct yaffs_ext_tags *t)
{
    // Other types pass because they store no size; the unsigned cast also turns negative sizes
    // away.
    return t->extra_obj_type != YAFFS_OBJECT_TYPE_FILE || (u64)t->extra_file_size < 0x80000000ull;
}

} // namespace

void yaffs_pack_tags2_tags_only(struct yaffs_dev *, struct yaffs_packed_tags2_tags_only *pt,
                                const struct yaffs_ext_tags *t)
{
    pt->chunk_id = t->chunk_id;
    pt->seq_number = t->seq_number;
    pt->n_bytes = t->n_bytes;
    pt->obj_id = t->obj_id;

    if (t->chunk_id == 0 && t->extra_available && extra_fits(t)) {
        // The top bit marks the word as a parent id plus flags: parent 1 with a shrink header
        // becomes 0xC0000001.
        pt->chunk_id = YAFFS_EXTRA_HEADER_INFO_FLAG | t->extra_parent_id;
        if (t->extra_is_shrink)
            pt->chunk_id |= YAFFS_EXTRA_SHRINK_FLAG;
        if (t->extra_shadows)
            pt->chunk_id |= YAFFS_EXTRA_SHADOWS_FLAG;

        // The type takes the top four bits, so only 28 remain for the object id: type 1 and object
        // 300 give 0x1000012C.
        pt->obj_id &= ~YAFFS_EXTRA_OBJECT_TYPE_MASK;
        pt->obj_id |= t->extra_obj_type << YAFFS_EXTRA_OBJECT_TYPE_SHIFT;

        if (t->extra_obj_type == YAFFS_OBJECT_TYPE_HARDLINK)
            pt->n_bytes = t->extra_equiv_id;
        else if (t->extra_obj_type == YAFFS_OBJECT_TYPE_FILE)
            pt->n_bytes = (u32)t->extra_file_size;
        else
            pt->n_bytes = 0;
    }

    dump_packed_tags2(pt);
    dump_tags2(t);
}

int yaffs_pack_tags2(struct yaffs_dev *dev, struct yaffs_packed_tags2 *pt,
                     const struct yaffs_ext_tags *t, int tags_ecc, int oob_avail)
{
    // Nothing of what the record held before may reach the flash.
    memset(pt, YAFFS_PACKED_TAGS2_FILL, sizeof(*pt));
    yaffs_pack_tags2_tags_only(dev, &pt->t, t);

    if (!tags_ecc)
        return YAFFS_PACKED_TAGS2_TAGS_ONLY_SIZE;

    if (oob_avail >= YAFFS_PACKED_TAGS2_HAMMING_MIN_OOB) {
        yaffs_ecc_calc_other((const u8 *)&pt->t, sizeof(pt->t), &pt->ecc);
        return YAFFS_PACKED_TAGS2_HAMMING_SIZE;
    }

    u8 *bytes = (u8 *)pt;
    bytes[YAFFS_PACKED_TAGS2_BCH_MARKER_OFFSET] = YAFFS_PACKED_TAGS2_BCH_MARKER;
    yaffs_mlc_tags_ecc_put(bytes);
    // The whole free OOB area is written, 24 bytes for an oob_avail of 24; bytes without tags,
    // parity or marker keep the fill value.
    return oob_avail > 0 ? oob_avail : 0;
}

void yaffs_unpack_tags2_tags_only(struct yaffs_dev *, struct yaffs_ext_tags *t,
                                  const struct yaffs_packed_tags2_tags_only *pt)
{
    *t = {};
    // An erased chunk leaves the record all zero, with chunk_used at 0.
    if (pt->seq_number == 0xffffffffu)
        return;

    t->chunk_used = 1;
    t->obj_id = pt->obj_id;
    t->chunk_id = pt->chunk_id;
    t->n_bytes = pt->n_bytes;
    t->seq_number = pt->seq_number;

    if (pt->chunk_id & YAFFS_EXTRA_HEADER_INFO_FLAG) {
        t->extra_available = 1;
        // These words held the parent and the size or link target, so the header's own chunk_id
        // and n_bytes are put back to 0.
        t->chunk_id = 0;
        t->n_bytes = 0;
        t->extra_parent_id = pt->chunk_id & ~YAFFS_ALL_EXTRA_FLAGS;
        t->extra_is_shrink = (pt->chunk_id & YAFFS_EXTRA_SHRINK_FLAG) ? 1 : 0;
        t->extra_shadows = (pt->chunk_id & YAFFS_EXTRA_SHADOWS_FLAG) ? 1 : 0;
        t->extra_obj_type = pt->obj_id >> YAFFS_EXTRA_OBJECT_TYPE_SHIFT;
        t->obj_id &= ~YAFFS_EXTRA_OBJECT_TYPE_MASK;
        if (t->extra_obj_type == YAFFS_OBJECT_TYPE_HARDLINK)
            t->extra_equiv_id = pt->n_bytes;
        else
            t->extra_file_size = pt->n_bytes;
    }

    dump_packed_tags2(pt);
    dump_tags2(t);
}

void yaffs_unpack_tags2(struct yaffs_dev *dev, struct yaffs_ext_tags *t,
                        struct yaffs_packed_tags2 *pt, int tags_ecc, int n_read)
{
    enum yaffs_ecc_result ecc_result = YAFFS_ECC_RESULT_NO_ERROR;

    // An erased chunk carries no parity to compare, so it is reported without an error.
    if (pt->t.seq_number != 0xffffffffu && tags_ecc) {
        int result;
        if (n_read >= YAFFS_PACKED_TAGS2_HAMMING_SIZE) {
            struct yaffs_ecc_other ecc;
            yaffs_ecc_calc_other((const u8 *)&pt->t, sizeof(pt->t), &ecc);
            // The correction changes pt->t itself, which is what gets unpacked below.
            result = yaffs_ecc_correct_other((u8 *)&pt->t, sizeof(pt->t), &pt->ecc, &ecc);
        } else if (n_read >= YAFFS_MLC_TAGS_CODEWORD_BYTES) {
            result = yaffs_mlc_tags_ecc_correct((u8 *)pt);
        } else {
            // Too few bytes were read to hold the parity: nothing can be checked.
            result = 2;
        }
        switch (result) {
        case 0:
            ecc_result = YAFFS_ECC_RESULT_NO_ERROR;
            break;
        case 1:
            ecc_result = YAFFS_ECC_RESULT_FIXED;
            break;
        case -1:
            ecc_result = YAFFS_ECC_RESULT_UNFIXED;
            break;
        default:
            ecc_result = YAFFS_ECC_RESULT_UNKNOWN;
            break;
        }
    }

    yaffs_unpack_tags2_tags_only(dev, t, &pt->t);
    // Unpacking clears the whole record, so the result can only be stored afterwards.
    t->ecc_result = ecc_result;
}
