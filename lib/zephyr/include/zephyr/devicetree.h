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
//   zephyr_udc0      the USB high-speed device controller (USBHS)
//   ioport0..ioportb the I/O ports P0 to PB, 16 pins each (the status LED is
//                    P6_00)
//   iic1             the I2C controller 1 (board.I2C)
//   spi1             the SPI controller 1 (board.SPI)
//   uart3, uart9     the UARTs of serial channels 3 and 9 (board.UART3,
//                    board.UART9)
//   zephyr_lcdc      the graphics LCD controller (GLCDC) and its MIPI-DSI
//                    panel, node display-controller@40342000, also the
//                    chosen zephyr,display
#pragma once

#define DT_CAT(a, b) DT_CAT_(a, b)
#define DT_CAT_(a, b) a##b

#define DT_NODELABEL(label) DT_CAT(DT_N_NODELABEL_, label)
// The node's name with its unit address, as device_get_binding takes it.
#define DT_NODE_FULL_NAME(node_id) DT_CAT(node_id, _FULL_NAME)
#define DT_CHOSEN(prop) DT_CAT(DT_N_CHOSEN_, prop)

#define DT_N_NODELABEL_s28hl512t DT_N_S_ospi0_S_s28hl512t
#define DT_N_NODELABEL_flash_hp DT_N_S_flash_hp
#define DT_N_NODELABEL_cdc_acm_uart0 DT_N_S_usbd_S_cdc_acm_uart0
#define DT_N_NODELABEL_cdc_acm_uart1 DT_N_S_usbd_S_cdc_acm_uart1
#define DT_N_NODELABEL_zephyr_udc0 DT_N_S_usbhs

#define DT_N_NODELABEL_ioport0 DT_N_S_soc_S_ioport0
#define DT_N_NODELABEL_ioport1 DT_N_S_soc_S_ioport1
#define DT_N_NODELABEL_ioport2 DT_N_S_soc_S_ioport2
#define DT_N_NODELABEL_ioport3 DT_N_S_soc_S_ioport3
#define DT_N_NODELABEL_ioport4 DT_N_S_soc_S_ioport4
#define DT_N_NODELABEL_ioport5 DT_N_S_soc_S_ioport5
#define DT_N_NODELABEL_ioport6 DT_N_S_soc_S_ioport6
#define DT_N_NODELABEL_ioport7 DT_N_S_soc_S_ioport7
#define DT_N_NODELABEL_ioport8 DT_N_S_soc_S_ioport8
#define DT_N_NODELABEL_ioport9 DT_N_S_soc_S_ioport9
#define DT_N_NODELABEL_ioporta DT_N_S_soc_S_ioporta
#define DT_N_NODELABEL_ioportb DT_N_S_soc_S_ioportb

#define DT_N_NODELABEL_iic1 DT_N_S_soc_S_iic1
#define DT_N_NODELABEL_spi1 DT_N_S_soc_S_spi1
#define DT_N_NODELABEL_uart3 DT_N_S_soc_S_sci3_S_uart3
#define DT_N_NODELABEL_uart9 DT_N_S_soc_S_sci9_S_uart9

#define DT_N_CHOSEN_zephyr_console DT_N_S_usbd_S_cdc_acm_uart0
#define DT_N_CHOSEN_zephyr_flash_controller DT_N_S_flash_hp

#define DT_N_NODELABEL_zephyr_lcdc DT_N_S_soc_S_display_controller_40342000
#define DT_N_CHOSEN_zephyr_display DT_N_S_soc_S_display_controller_40342000
#define DT_N_S_soc_S_display_controller_40342000_FULL_NAME "display-controller@40342000"
