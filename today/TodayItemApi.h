#pragma once
// What a Today screen and its custom items know of each other: the item
// record, the parent window (the screen), the item's window and its
// messages, and the two entry points every item library exports, which the
// screen finds by name at run time. Plain C, so that a library built with
// any compiler can be loaded.

#include <stdint.h>
#ifndef __cplusplus
#include <uchar.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

// The screen's record of one item. The item sets height (pixels) when the
// screen asks whether it needs to refresh.
typedef struct TodayListItem {
  const char16_t* name;  // the item's key name
  uint32_t height;
  uint32_t options;
} TodayListItem;

// A picture to draw into: 0xAARRGGBB pixels, stride in pixels.
typedef struct TodaySurface {
  uint32_t* pixels;
  int width;
  int height;
  int stride;
} TodaySurface;

// The watermark request (TODAYM_DRAWWATERMARK): the screen fills the item's
// rectangle of the surface with its background.
typedef struct TodayDrawWatermarkInfo {
  TodaySurface* surface;
  int left, top, right, bottom;
  struct TodayItemWindow* window;
} TodayDrawWatermarkInfo;

// The screen as the item's parent window.
typedef struct TodayHostWindow {
  void* context;
  // A system metric of the screen (kTodayMetricScreenWidth).
  int (*systemMetric)(struct TodayHostWindow* host, int index);
  // A message to the screen (kTodayDrawWatermark).
  intptr_t (*sendMessage)(struct TodayHostWindow* host, uint32_t message, uintptr_t wParam, intptr_t lParam);
} TodayHostWindow;

// An item's window: the screen sends it messages through procedure.
typedef struct TodayItemWindow {
  intptr_t (*procedure)(struct TodayItemWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam);
  TodayHostWindow* parent;
  int width, height;  // set by the screen as it lays the items out
  void* item;         // the library's own data
} TodayItemWindow;

// Messages (the handheld's numbers).
enum {
  kTodayDestroy = 0x0002,
  kTodayPaint = 0x000F,             // wParam: TodaySurface*
  kTodayEraseBackground = 0x0014,   // wParam: TodaySurface*; answer 1 when erased
  kTodayLeftButtonUp = 0x0202,      // lParam: x in the low, y in the high 16 bits
  kTodayDrawWatermark = 0x0465,     // to the screen; lParam: TodayDrawWatermarkInfo*
  kTodayQueryRefreshCache = 0x04F3  // wParam: TodayListItem*; answer 1 when the item changed
};

// The screen width metric.
enum { kTodayMetricScreenWidth = 78 };

// The item's entry points (ordinals 240 and 241 of the handheld's library).
typedef TodayItemWindow* (*TodayInitializeItemFunction)(TodayListItem* item, TodayHostWindow* parent);
typedef intptr_t (*TodayOptionsDialogFunction)(void* dialog, uint32_t message, uintptr_t wParam, intptr_t lParam);
#define TODAY_INITIALIZE_ITEM "InitializeCustomItem"
#define TODAY_OPTIONS_DIALOG "CustomItemOptionsDlgProc"

#ifdef __cplusplus
}
#endif
