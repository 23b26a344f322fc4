// Per-packet cost of the receive and transmit roads: with the hook keys off, with hooks on that
// pass every packet, and beside the plain discipline road; the allocation of a packet is measured
// alone so that it can be subtracted. The "counted" runs are fixed at 20,000 packets for the
// instruction counts of bench/net_roads_count.sh, which counts only inside the road's entry.
#include <benchmark/benchmark.h>

#include "net/sched/sch_generic.h"
#include "tests/net/core/roads_fixture.h"

using namespace roads;

namespace {

constexpr int counted_packets = 20000;

int pass_hook(struct sk_buff *) { return 0; }
void class_zero(struct sk_buff *, void *, u32 *cls) { cls[0] = 0; }

int consume_rcv(struct sk_buff *skb, struct net_device *, struct packet_type *, struct net_device *)
{
    kfree_skb(skb);
    return NET_RX_SUCCESS;
}

void trim_log(struct net_device *dev)
{
    if (drv(dev)->log.size() > 1024)
        drv(dev)->log.clear();
}

enum tx_mode { TX_KEYS_OFF, TX_HOOK_ON, TX_CLASSIFIED, TX_DISCIPLINE };

void BM_Transmit(benchmark::State &state, tx_mode mode)
{
    // A device without queue for the direct way; a FIFO for the classified direct way, and the
    // same FIFO without bypass for the discipline road (every packet queued, then run out).
    struct net_device *dev = make_dev("b%d", mode >= TX_CLASSIFIED);
    struct Qdisc *q = nullptr;
    if (mode >= TX_CLASSIFIED)
        q = attach_qdisc(dev, &pfifo_qdisc_ops);
    if (mode == TX_CLASSIFIED) {
        dev_lockless_classify = class_zero;
        q->lockless_classify_data = (void *)1;
    }
    if (mode == TX_DISCIPLINE)
        q->flags &= ~TCQ_F_CAN_BYPASS;
    if (mode == TX_HOOK_ON || mode == TX_CLASSIFIED) {
        tx_handler_hook = pass_hook;
        static_branch_enable(&tx_handler_jump);
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(dev_queue_xmit(tx_packet(dev)));
        trim_log(dev);
    }
    state.SetItemsProcessed(state.iterations());
    static_branch_disable(&tx_handler_jump);
    tx_handler_hook = nullptr;
    if (q)
        q->lockless_classify_data = nullptr;
    dev_lockless_classify = nullptr;
    free_dev(dev);
}
BENCHMARK_CAPTURE(BM_Transmit, direct_keys_off, TX_KEYS_OFF);
BENCHMARK_CAPTURE(BM_Transmit, direct_hook_passing, TX_HOOK_ON);
BENCHMARK_CAPTURE(BM_Transmit, classified_class0_hook_passing, TX_CLASSIFIED);
BENCHMARK_CAPTURE(BM_Transmit, discipline_road_keys_off, TX_DISCIPLINE);
BENCHMARK_CAPTURE(BM_Transmit, counted_keys_off, TX_KEYS_OFF)->Iterations(counted_packets);
BENCHMARK_CAPTURE(BM_Transmit, counted_hook_passing, TX_HOOK_ON)->Iterations(counted_packets);

void BM_Receive(benchmark::State &state, bool hook)
{
    struct net_device *dev = make_dev("r%d", false);
    struct packet_type ip{};
    ip.type = htons(ETH_P_IP);
    ip.func = consume_rcv;
    dev_add_pack(&ip);
    if (hook) {
        rx_handler_hook = pass_hook;
        static_branch_enable(&rx_handler_jump);
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(netif_receive_skb(rx_frame(dev)));
    state.SetItemsProcessed(state.iterations());
    static_branch_disable(&rx_handler_jump);
    rx_handler_hook = nullptr;
    dev_remove_pack(&ip);
    free_dev(dev);
}
BENCHMARK_CAPTURE(BM_Receive, keys_off, false);
BENCHMARK_CAPTURE(BM_Receive, hook_passing, true);
BENCHMARK_CAPTURE(BM_Receive, counted_keys_off, false)->Iterations(counted_packets);
BENCHMARK_CAPTURE(BM_Receive, counted_hook_passing, true)->Iterations(counted_packets);

void BM_PacketAllocOnly(benchmark::State &state, bool rx)
{
    struct net_device *dev = make_dev("a%d", false);
    for (auto _ : state) {
        struct sk_buff *skb = rx ? rx_frame(dev) : tx_packet(dev);
        benchmark::DoNotOptimize(skb);
        kfree_skb(skb);
    }
    free_dev(dev);
}
BENCHMARK_CAPTURE(BM_PacketAllocOnly, tx_packet, false);
BENCHMARK_CAPTURE(BM_PacketAllocOnly, rx_frame, true);

} // namespace
