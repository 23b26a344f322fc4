// get_dma_ops: the device's own operations, NULL for the direct mapping, a trap for no device.
#include <gtest/gtest.h>

#include "kernel/dma.h"
#include "platform/kernel/device.h"

namespace {

void to_stderr(const printk_record *rec) { fwrite(rec->text, 1, rec->len, stderr); }

TEST(GetDmaOps, OwnOperationsOrNullAndATrapForNoDevice)
{
    struct device plain = {}, mapped = {};
    static const dma_map_ops ops = {};
    set_dma_ops(&mapped, &ops);
    EXPECT_EQ(get_dma_ops(&mapped), &ops);
    EXPECT_EQ(get_dma_ops(&plain), nullptr); // direct mapping, never a fallback table
    set_dma_ops(&mapped, nullptr);
    EXPECT_EQ(get_dma_ops(&mapped), nullptr);
    EXPECT_DEATH(
        {
            register_console_writer(to_stderr);
            get_dma_ops(nullptr);
        }, "!!! get_dma_ops: dev==NULL\n(.|\n)*kernel BUG at kernel/dma.cpp");
}

} // namespace
