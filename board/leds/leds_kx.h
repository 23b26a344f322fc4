// The LED, button and output driver "leds-kx": a fixed table of named slots, each a LED class
// record with its configuration word; outputs become LED devices, inputs and external pins
// exported GPIO lines, with dark mode, colour LEDs, wifi-chip outputs and a flash of all LEDs.
#pragma once

#include "platform/kernel/io.h"
#include "platform/kernel/leds.h"
#include "platform/kernel/types.h"

struct platform_device;
struct device_node;

#define KX_LED_SLOTS 91
#define KX_LED_ALL_LEDS_SLOT 26

// Configuration word.
#define KX_LED_TYPE(w) ((w) & 0x3fu)
#define KX_LED_COLOUR(w) (((w) >> 6) & 0x3u)
#define KX_LED_BIT(w) (((w) >> 8) & 0xffu)
#define KX_LED_IDX(w) (((w) >> 16) & 0xffu)
#define KX_LED_DARK (1u << 25)       // takes part in dark mode
#define KX_LED_EXTERNAL (1u << 26)   // exported, direction changeable, no LED device
#define KX_LED_INPUT (1u << 27)      // GPIO input, exported, no LED device for gpiolib lines
#define KX_LED_FROM_TREE (1u << 28)  // nothing tests it
#define KX_LED_KEEP (1u << 29)
#define KX_LED_ON (1u << 30)
#define KX_LED_ACTIVE_LOW (1u << 31)

enum kx_led_type : u32 {
    PLED_TYPE_GPO = 0,
    PLED_TYPE_SHARED_GPIO = 1,
    PLED_TYPE_SHARED_GPIO_IN = 2,
    PLED_TYPE_GPIOLIB = 11,
    PLED_TYPE_COLOR = 13,
    PLED_TYPE_ALL_LEDS = 14,
    PLED_TYPE_WIFI = 15,
};

// The default word of "all-leds": type 14, slot 26, bit 28.
#define KX_LED_ALL_LEDS_WORD 0x101a000eu

// SoC GPO window: 4096 bytes at 0x18080000 on machine group 9, else at 0x18040000.
#define KX_GPO_BASE 0x18040000u
#define KX_GPO_BASE_GROUP9 0x18080000u
#define KX_GPO_SIZE 0x1000u
#define KX_GPO_SHARED 0x00u // shared word (types 1 and 2)
#define KX_GPO_INPUT 0x04u  // input levels
#define KX_GPO_READY 0x08u  // ready bits (type 2)
#define KX_GPO_SET 0x0cu    // type 0: drives the written lines high
#define KX_GPO_CLEAR 0x10u  // type 0: drives the written lines low

// Polls of the ready bits before a type-2 read gives up.
#define KX_GPO_READY_POLLS 1000

#define KX_LED_NAME_MAX 128

struct kx_led {
    struct led_classdev cdev;
    u32 kx_led_config;
    int gpio;              // global GPIO number (gpiolib lines only)
    struct kx_led **parts; // colour parents: entries 0, 1, 2 are the red, green and blue parts
    char name_buf[KX_LED_NAME_MAX]; // the record's own name storage, once it is renamed
};

struct kx_led_colour {
    u32 mask;
    u32 shift;
    const char *name;
};

typedef void (*wifi_gpo_set_t)(void *ctx, u32 set_mask, u32 clear_mask);

extern "C" {
extern struct kx_led kx_led_slots[KX_LED_SLOTS];
extern const struct kx_led_colour kx_led_colours[4];
extern void __iomem *kx_gpo_base;
extern int kx_dark_mode;
extern void *wifi_gpo_ctx;
extern wifi_gpo_set_t wifi_gpo_set_fn;
// Bits 0..15: wifi lines ever driven; bits 16..31: their last levels.
extern u32 wifi_gpo_state;
extern struct led_trigger kx_dark_mode_trigger;

int leds_kx_init(void);
int kx_leds_probe(struct platform_device *pdev);
int kx_leds_parse_tree(struct platform_device *pdev);
void kx_led_parse_node(struct platform_device *pdev, struct device_node *np, const char *name,
                       int idx, int colour);
void kx_led_register(struct platform_device *pdev, u32 w, int gpio_base);

void kx_led_set(struct led_classdev *cdev, enum led_brightness value);
int kx_led_set_blocking(struct led_classdev *cdev, enum led_brightness value);
enum led_brightness kx_led_get(struct led_classdev *cdev);
void kx_all_leds_set(struct led_classdev *cdev, enum led_brightness value);

u32 kx_gpo_read(u32 offset);
void kx_shared_gpio_update(u32 clear_mask, u32 set_mask);

// Stores the wifi driver's context and setter; returns wifi_gpo_state.
u32 register_wifi_gpo(void *ctx, wifi_gpo_set_t set);
// Flashes (toggle nonzero) or restores (0) the LEDs.
void kx_beepled(int toggle);
}

static inline struct kx_led *kx_led_of(struct led_classdev *cdev)
{
    return container_of(cdev, struct kx_led, cdev);
}

// The slot index of a table name, -1 when none.
int kx_led_slot_by_name(const char *name);
// Mask of a word's line: 1 << bit, empty for bit numbers above 31.
static inline u32 kx_led_mask(u32 w) { return KX_LED_BIT(w) < 32 ? 1u << KX_LED_BIT(w) : 0; }
