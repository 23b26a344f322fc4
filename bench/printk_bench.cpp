// Cost of the kernel log: formatting with the kernel's conversions and storing a record.
#include <benchmark/benchmark.h>

#include "platform/kernel/printk.h"

static void BM_FormatMacAndSymbol(benchmark::State &state)
{
    static const unsigned char mac[6] = {0x00, 0x11, 0x22, 0xaa, 0xbb, 0xcc};
    char buf[128];
    for (auto _ : state) {
        int n = snprintf_k(buf, sizeof(buf), "port %d mac %pM len %u", 3, mac, 1514u);
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_FormatMacAndSymbol);

static void BM_PrintkRecord(benchmark::State &state)
{
    register_console_writer(nullptr);
    for (auto _ : state)
        printk(KERN_INFO "mediatek: port %d link up %u Mbps\n", 2, 1000u);
}
BENCHMARK(BM_PrintkRecord);
