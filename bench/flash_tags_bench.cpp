// Cost per chunk's tags of packing and unpacking under each protection: plain, Hamming, BCH
// (clean and with 1, 2 and 4 flipped bits, whose decode also logs its "yaffs MLC" lines), and
// the yaffs1 tags with their ECC.
#include <benchmark/benchmark.h>

#include <cstring>

#include "flashfs/yaffs_bch.h"
#include "flashfs/yaffs_packedtags1.h"
#include "flashfs/yaffs_packedtags2.h"

namespace {

yaffs_ext_tags sample_tags()
{
    yaffs_ext_tags t = {};
    t.chunk_used = 1;
    t.obj_id = 0x105;
    t.chunk_id = 3;
    t.n_bytes = 1500;
    t.seq_number = 0x1001;
    return t;
}

void BM_Pack(benchmark::State &state)
{
    const yaffs_ext_tags t = sample_tags();
    const int tags_ecc = state.range(0) ? 1 : 0;
    const int oob = (int)state.range(1);
    yaffs_packed_tags2 pt;
    for (auto _ : state) {
        int n = yaffs_pack_tags2(nullptr, &pt, &t, tags_ecc, oob);
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(&pt);
    }
}
// Plain, Hamming (28 free bytes), BCH (24 free bytes).
BENCHMARK(BM_Pack)->Args({0, 16})->Args({1, 28})->Args({1, 24});

// Unpack with the given number of flipped tag bits (0: clean).
void BM_Unpack(benchmark::State &state)
{
    const yaffs_ext_tags t = sample_tags();
    const int tags_ecc = state.range(0) ? 1 : 0;
    const int oob = (int)state.range(1);
    const int flips = (int)state.range(2);
    yaffs_packed_tags2 good, pt;
    int n = yaffs_pack_tags2(nullptr, &good, &t, tags_ecc, oob);
    static const int bits[4] = {5, 44, 97, 140};
    for (int i = 0; i < flips; i++)
        ((u8 *)&good)[bits[i] / 8] ^= (u8)(1u << (bits[i] % 8));
    yaffs_ext_tags out;
    for (auto _ : state) {
        memcpy(&pt, &good, sizeof(pt));
        yaffs_unpack_tags2(nullptr, &out, &pt, tags_ecc, n);
        benchmark::DoNotOptimize(&out);
    }
}
BENCHMARK(BM_Unpack)
    ->Args({0, 16, 0})
    ->Args({1, 28, 0})
    ->Args({1, 28, 1})
    ->Args({1, 24, 0})
    ->Args({1, 24, 1})
    ->Args({1, 24, 2})
    ->Args({1, 24, 4});

void BM_BchParity(benchmark::State &state)
{
    u8 data[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    u8 parity[4];
    for (auto _ : state) {
        yaffs_mlc_tags_ecc_calc(data, parity);
        benchmark::DoNotOptimize(parity);
    }
}
BENCHMARK(BM_BchParity);

void BM_Tags1PackAndCheck(benchmark::State &state)
{
    const yaffs_ext_tags t = sample_tags();
    yaffs_tags tags;
    for (auto _ : state) {
        yaffs_pack_tags1(&tags, &t, 512);
        int r = yaffs_check_tags_ecc(&tags);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_Tags1PackAndCheck);

} // namespace
