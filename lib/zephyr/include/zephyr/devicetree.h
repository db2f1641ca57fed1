// zephyr/devicetree.h: the board's hardware description as the drivers see
// it. Node labels and chosen nodes resolve to canonical node names, so that
// DEVICE_DT_GET(DT_NODELABEL(s28hl512t)) and DEVICE_DT_GET(DT_CHOSEN(
// zephyr_flash)) name the same device.
//
// Nodes of the EK-RA8D1 that the port uses:
//   s28hl512t        the 64 MiB OSPI NOR flash (internal drive)
//   flash_hp         the internal code flash controller (firmware partitions)
//   cdc_acm_uart0    the USB CDC-ACM console ("Tavelo Console")
//   cdc_acm_uart1    the second USB CDC-ACM function (data channel)
#pragma once

#define DT_CAT(a, b) DT_CAT_(a, b)
#define DT_CAT_(a, b) a##b

#define DT_NODELABEL(label) DT_CAT(DT_N_NODELABEL_, label)
#define DT_CHOSEN(prop) DT_CAT(DT_N_CHOSEN_, prop)

#define DT_N_NODELABEL_s28hl512t DT_N_S_ospi0_S_s28hl512t
#define DT_N_NODELABEL_flash_hp DT_N_S_flash_hp
#define DT_N_NODELABEL_cdc_acm_uart0 DT_N_S_usbd_S_cdc_acm_uart0
#define DT_N_NODELABEL_cdc_acm_uart1 DT_N_S_usbd_S_cdc_acm_uart1

#define DT_N_CHOSEN_zephyr_console DT_N_S_usbd_S_cdc_acm_uart0
#define DT_N_CHOSEN_zephyr_flash_controller DT_N_S_flash_hp
