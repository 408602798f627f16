#pragma once
// The sky plot of the satellites in view: rings for 0, 30 and 60 degrees of
// elevation with north up, a disc per satellite (green when the fix uses
// it; the shape tells the system), the dilution-of-precision values and
// the fix type at the left, and a signal bar per satellite from its SNR.
// It repaints only the parts whose content changed since its last paint.

#include <vector>

#include "gps/GpsFix.h"
#include "views/QtView.h"
#include "views/ViewGeometry.h"

namespace qf {

// Where the plot and its parts sit in a view of w x h (scale: the screen
// scale factor).
struct SkyPlotLayout {
  int d = 0;  // min(w, h)
  int cx = 0, cy = 0;
  int r0 = 0, r1 = 0, r2 = 0;  // outer (0 degrees), middle (30), inner (60)
  int rs = 0;                  // satellite disc radius
  ScreenRect text;             // the DOP lines and the fix type
  ScreenRect plot;             // rings, labels and discs
  // The signal bars' panel; empty when the view has no room beside or
  // below the plot, and each disc then carries a small bar of its own.
  ScreenRect bars;

  // The centre of a satellite's disc.
  void Position(const SatInfo& sat, int* x, int* y) const;
};

SkyPlotLayout ComputeSkyPlotLayout(int w, int h, int scale, int textLineHeight);

class SatelliteView : public QtView {
 public:
  using QtView::QtView;

  WString GetName() const override;  // "Visible Satellite View"
  // Compares what would be drawn with what was drawn last and repaints
  // only the parts that differ (everything when erase is set).
  void Invalidate(bool erase) override;
  void Paint(const ViewRect& update, QWidget* owner) override;

  SkyPlotLayout CurrentLayout() const;

 private:
  // What the view shows, from the current fix and the port.
  struct Picture {
    bool dopPresent = false;
    int pdop = 0, hdop = 0, vdop = 0, fixType = 0;
    std::vector<SatInfo> sats;
    std::vector<bool> used;
    bool SameText(const Picture& o) const;
    bool SamePlot(const Picture& o) const;
    bool SameBars(const Picture& o) const;
  };
  static Picture Current();
  int TextLineHeight() const;

  // What the last paints drew in each part (a part counts as drawn when a
  // paint covered all of it).
  Picture shownText_, shownPlot_, shownBars_;
  bool painted_ = false;
};

}  // namespace qf
