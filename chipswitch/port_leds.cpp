// The per-port LEDs of machine type 101: two LED class devices per user port, driven through bits
// of register 0x7d18.
#include "chipswitch/mediatek.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr u32 LED_REG = 0x7d18;
constexpr u32 LED_PORTS = MEDIATEK_LED_RECORDS / 2;

u32 led_bit(u32 port, u32 led)
{
    if (led == 1 && port == 1)
        return 12;
    if (led == 1 && port == 2)
        return 16;
    return 4 * port + led;
}

} // namespace

extern "C" {

void mediatek_led_brightness_set(struct led_classdev *cdev, enum led_brightness brightness)
{
    struct mediatek_led *rec = container_of(cdev, struct mediatek_led, cdev);
    const u32 bit = 1u << led_bit(rec->hw_port, rec->led);
    // Only LED 1 of port 1 is wired active-high.
    const bool set = (rec->hw_port == 1 && rec->led == 1) ? brightness != 0 : brightness == 0;
    mediatek_reg_rmw(rec->sw, LED_REG, set ? 0 : bit, set ? bit : 0);
}

// The private state has records for three user ports (the board has no more); further user ports
// get no LEDs rather than records beyond the array.
void mediatek_port_leds_init(struct switch_instance *sw)
{
    struct mediatek_priv *priv = mediatek_priv_of(sw);
    u32 ports = mediatek_user_port_count(sw);
    if (ports > LED_PORTS)
        ports = LED_PORTS;
    for (u32 i = 0; i < ports; i++) {
        struct switch_port *p = sw->ports[i];
        for (u32 n = 0; n < 2; n++) {
            struct mediatek_led *rec = &priv->leds[2 * i + n];
            // A second set-up must not put a registered device on the LED list again.
            if (rec->registered)
                continue;
            memset(rec, 0, sizeof(*rec));
            rec->sw = sw;
            rec->hw_port = p->hw_port;
            rec->led = n;
            snprintf(rec->name, sizeof(rec->name), "%s-led%u", switch_netdev_name(p->netdev), n);
            rec->cdev.name = rec->name;
            rec->cdev.brightness_set = mediatek_led_brightness_set;
            rec->registered = led_classdev_register_ext(nullptr, &rec->cdev, nullptr) == 0;
        }
    }
}

void mediatek_port_leds_cleanup(struct switch_instance *sw)
{
    struct mediatek_priv *priv = mediatek_priv_of(sw);
    for (struct mediatek_led &rec : priv->leds) {
        if (!rec.registered)
            continue;
        led_classdev_unregister(&rec.cdev);
        rec.registered = false;
    }
}
}
