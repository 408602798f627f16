/*
 * Keeps the views in an array of owned pointers, each with a shown flag, and reaches them by
 * walking that array up to the first empty slot. A view command goes through SelectView, which
 * normally lays out the windows and then lets ShowView hand the window over; painting and later
 * invalidation reach just the views whose flag is set. Without a FrameWindows the layout does
 * nothing and the menu-bar state is merely recorded. The backlight calls work apart from the views
 * and share the option words with the layout.
 */
#include "views/AppFrame.h"

#include <memory>

#include "gps/GpsPort.h"
#include "platform/Backlight.h"
#include "platform/Services.h"
#include "settings/Settings.h"

namespace qf {

namespace {

std::unique_ptr<AppFrame>& InstanceSlot() {
  static std::unique_ptr<AppFrame> frame;
  return frame;
}

}  // namespace

// The option words are held by reference, so they must outlive the frame, and a change made to
// them shows at the next read.
AppFrame::AppFrame(OptionWords& optionWords) : words(optionWords) {}
AppFrame::AppFrame() : AppFrame(AppOptionWords()) {}

// The light is set directly, because SetBacklightLevel could start the dim timer and call into the
// main window. The slots hold raw pointers, so the views need an explicit delete.
AppFrame::~AppFrame() {
  // A dimmed or darkened screen must not outlive the program.
  if (backlightDevice != nullptr && backlightLevel != NormalLevel()) backlightDevice->SetLevel(NormalLevel());
  DeleteViews();
}

void AppFrame::DeleteViews() {
  for (Slot& slot : slots_) {
    delete slot.view;
    slot = Slot{};
  }
  for (View** typed : {&infoView, &nmeaView, &satelliteView, &navigationView, &geoCachingView, &trackingView,
                       &secondView, &profileView})
    *typed = nullptr;
}

// A call after DestroyInstance builds a fresh frame with no views registered.
AppFrame& AppFrame::Instance() {
  auto& slot = InstanceSlot();
  if (!slot) slot = std::make_unique<AppFrame>();
  return *slot;
}

void AppFrame::DestroyInstance() { InstanceSlot().reset(); }

// Stores the values without a new layout; the row height follows at the next LayoutViews. 120
// gives scale 1, 121 gives scale 2.
void AppFrame::SetDpi(int dotsPerInch) {
  dpi = dotsPerInch;
  scale = dotsPerInch <= 120 ? 1 : 2;
}

// RegisterView fills the first free slot and DeleteViews empties them all, so there are no gaps
// and an empty slot ends the search. Code that removed a single view would have to close the gap.
AppFrame::Slot* AppFrame::Find(const View* view) {
  if (view == nullptr) return nullptr;
  for (Slot& slot : slots_) {
    if (slot.view == nullptr) break;
    if (slot.view == view) return &slot;
  }
  return nullptr;
}

const AppFrame::Slot* AppFrame::Find(const View* view) const { return const_cast<AppFrame*>(this)->Find(view); }

int AppFrame::ViewCount() const {
  int n = 0;
  while (n < kMaxViews && slots_[n].view != nullptr) ++n;
  return n;
}

// A view already registered is ignored, since a second slot would delete it twice. The other flags
// drop in every window, not just this view's, and without a Deactivate call.
void AppFrame::RegisterView(View* view) {
  if (view == nullptr) return;
  const int n = ViewCount();
  if (n == kMaxViews || Find(view) != nullptr) return;
  view->UpdateSize();
  for (int i = 0; i < n; ++i) slots_[i].shown = false;
  slots_[n] = Slot{view, true};
}

// Views in other windows keep their flags, so the info rows stay shown while the view area changes
// hands. A null view changes nothing, which lets SelectView pass a typed pointer that was never
// set.
void AppFrame::ShowView(View* view, View* keep) {
  if (view == nullptr) return;
  QWidget* const w = view->window;
  // Deactivate first, so that the views taking the window start from a
  // window nobody else draws into.
  for (Slot& slot : slots_) {
    if (slot.view == nullptr) break;
    if (slot.view->window != w) continue;
    if (slot.view != view && slot.view != keep) {
      slot.shown = false;
      slot.view->Deactivate();
    }
  }
  for (Slot& slot : slots_) {
    if (slot.view == nullptr) break;
    if (slot.view->window != w) continue;
    if (slot.view == view || slot.view == keep) {
      slot.shown = true;
      slot.view->UpdateSize();
      slot.view->Activate();
      slot.view->Invalidate(true);
    }
  }
}

void AppFrame::InvalidateShownViews(bool erase) {
  for (Slot& slot : slots_) {
    if (slot.view == nullptr) break;
    if (slot.shown) slot.view->Invalidate(erase);
  }
}

void AppFrame::InvalidateView(View* view, bool erase) {
  Slot* slot = Find(view);
  if (slot != nullptr && slot->shown) view->Invalidate(erase);
}

bool AppFrame::IsViewShown(const View* view) const {
  const Slot* slot = Find(view);
  return slot != nullptr && slot->shown;
}

// Hidden views get the rectangle too, so they already have it when they are shown later.
void AppFrame::SetViewRects(QWidget* window, const ViewRect& r) {
  for (Slot& slot : slots_) {
    if (slot.view == nullptr) break;
    if (slot.view->window == window) slot.view->SetRect(r);
  }
}

void AppFrame::PaintViews(QWidget* window, QPainter* dc, const ViewRect& update) {
  for (Slot& slot : slots_) {
    if (slot.view == nullptr) break;
    if (!slot.shown || slot.view->window != window) continue;
    slot.view->SetDC(dc);
    slot.view->Paint(update, window);
  }
}

// Each row in use moves the top of the view area down, and the info window takes the strip above
// it. With scale 2, both rows on and a client top of 0, a row is 36 pixels, info covers 0 to 72
// and the views start at 72.
void AppFrame::LayoutViews() {
  if (windows_ == nullptr) return;
  const int rowHeight = kInfoRowPixels * scale;
  ViewRect r = windows_->MainClientRect();
  ViewRect info = r;
  if (words.UpperInfoRow()) r.top += rowHeight;
  if (words.LowerInfoRow()) r.top += rowHeight;
  info.bottom = r.top;
  const bool anyRow = words.UpperInfoRow() || words.LowerInfoRow();
  if (anyRow) {
    windows_->ShowInfoWindow(true);
    SetViewRects(windows_->InfoWindow(), info);
    ShowView(infoView);
  } else {
    windows_->ShowInfoWindow(false);
  }
  // The second area of a split has no window of its own here; only the
  // first part of the view area is used.
  if (words.SplitHorizontal()) {
    // The 40 percent applies to what the rows left over: top 72 and bottom 572 give 72 + 500 * 40
    // / 100 = 272.
    r.bottom = r.top + (r.bottom - r.top) * 40 / 100;
  } else if (words.SplitVertical()) {
    r.right = r.right * 40 / 100;
  }
  SetViewRects(windows_->ViewArea(), r);
}

void AppFrame::SelectView(unsigned command) {
  View* show = nullptr;
  View* keep = nullptr;
  bool layout = true;
  switch (command) {
    case kCmdTracking:
      show = trackingView;
      if (words.SplitHorizontal() || words.SplitVertical()) keep = secondView;
      break;
    case kCmdProfile:
      show = profileView;
      layout = !words.ProfileKeepsLayout();
      break;
    case kCmdRoadbook: show = navigationView; break;
    case kCmdGeoCaching: show = geoCachingView; break;
    case kCmdSatellites: show = satelliteView; break;
    case kCmdNmea: show = nmeaView; break;
    default: return;
  }
  currentView = command;
  // The log follows the selection: the NMEA command turns it on and every other view command turns
  // it off.
  if (GpsPort* port = CurrentGpsPort()) port->SetNmeaLogOn(command == kCmdNmea);
  // The layout goes first, so ShowView activates and invalidates the view with its new rectangle
  // in place.
  if (layout) LayoutViews();
  ShowView(show, keep);
}

// Keeps the two flags opposite, which ToggleMenuBar relies on when it passes fullScreen as the new
// state. The layout comes last because the client rectangle excludes the menu bar.
void AppFrame::ShowMenuBar(bool show) {
  fullScreen = !show;
  menuBarShown = show;
  if (windows_ != nullptr) windows_->ShowMenuBar(show);
  LayoutViews();
}

bool AppFrame::BacklightAvailable() {
  if (words.BacklightControl() && words.device.lcdCap != -1) return true;
  words.SetBits(OptionWord::Cfg8, kCfg8LockTouchWhileDimmed | kCfg8AutoDim, false);
  return false;
}

// The level is recorded before the main window is told, so the window can read the new value.
// Returning to the normal level does not clear the dimmed marker here. A delay of 30 seconds is
// passed to the timer as 30000.
void AppFrame::SetBacklightLevel(int level) {
  if (!BacklightAvailable()) return;
  backlightLevel = level;
  if (backlightDevice != nullptr) backlightDevice->SetLevel(level);
  if (level == DimmedLevel()) dimmed = true;
  if (level == NormalLevel() && words.AutoDim())
    Services().timers->SetTimer(kDimTimerId, words.DimDelaySeconds() * 1000u);
  if (windows_ != nullptr) windows_->BacklightLevelChanged();
}

// Halves are rounded down. A 480 x 640 screen at scale 1 gives half = 16 and a square from (224,
// 304) to (256, 336).
void AppFrame::UpdateCentreSquare(int screenWidth, int screenHeight) {
  const int half = 16 * scale;
  centreSquare =
      ViewRect{screenWidth / 2 - half, screenHeight / 2 - half, screenWidth / 2 + half, screenHeight / 2 + half};
}

}  // namespace qf
