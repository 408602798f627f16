/*
 * Draws the geocaching screen and decides which parts of it need repainting. The geometry is
 * computed anew from the view's size, the scale and whether the destination has a name, so
 * painting, invalidating and taps on the name work from the same layout. Invalidate compares the
 * present state with what was noted earlier (name text, found mark, ring position) and asks the
 * window for the parts that differ, besides the ring and the distance. Paint draws them and notes
 * the ring, the mark and the button's rectangle, which the next Invalidate and the next tap rely
 * on.
 */
#include "views/GeoCachingView.h"

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPen>
#include <QRect>
#include <QWidget>

#include "geo/Formats.h"
#include "gps/GpsFix.h"
#include "io/CacheStatus.h"
#include "platform/StringTable.h"
#include "pois/Manager.h"
#include "pois/QtSymbolImage.h"
#include "views/AppFrame.h"
#include "views/PositionUpdate.h"
#include "views/QtViewPaint.h"

namespace qf {

namespace {

// The handheld's view width in landscape, per scale step: up to it the
// view keeps the handheld's layout.
constexpr int kHandheldLandscapeWidth = 320;

// The toggle button's picture: a list on a page, drawn on the colour that
// counts as transparent.
constexpr int kButtonBitmapSize = 48;
const QColor kButtonTransparent(192, 192, 192);
// The view area's background (the "ChildWindow" class brush).
const QColor kViewAreaGrey(224, 224, 224);

// Draws the page and its four text lines (y = 13, 21, 29 and 37), then turns the key colour into
// real transparency.
QImage MakeButtonBitmap() {
  QImage image(kButtonBitmapSize, kButtonBitmapSize, QImage::Format_RGB32);
  image.fill(kButtonTransparent);
  QPainter p(&image);
  p.setPen(QPen(Qt::black, 2));
  p.setBrush(Qt::white);
  p.drawRect(8, 4, 32, 40);
  p.setPen(QPen(QColor(0, 0, 128), 3));
  for (int y = 13; y <= 37; y += 8) p.drawLine(13, y, 35, y);
  p.end();
  // Pixels of the transparent colour are left out when drawn.
  QImage keyed = image.convertToFormat(QImage::Format_ARGB32);
  // The exact colour comparison works because the painter above runs without antialiasing: no
  // blended greys lie along the page's edges that would stay behind as a fringe.
  for (int y = 0; y < keyed.height(); ++y)
    for (int x = 0; x < keyed.width(); ++x)
      if (keyed.pixelColor(x, y) == kButtonTransparent) keyed.setPixelColor(x, y, Qt::transparent);
  return keyed;
}

// Shared by measuring and drawing the name. With different flags the text could wrap differently
// from the way it was measured and overflow its box.
constexpr int kNameFlags = Qt::AlignCenter | Qt::TextWordWrap;

// The word under a found destination's symbol.
constexpr unsigned kFoundMarkText = 41800;

}  // namespace

// The button's picture is made here and not at the first paint because ButtonRect and
// FoundMarkRect need its size and may be asked earlier.
GeoCachingView::GeoCachingView(QWidget* owner)
    : QtView(owner), arrow_(AppFrame::Instance().scale), button_(std::make_unique<QImage>(MakeButtonBitmap())) {}

GeoCachingView::~GeoCachingView() = default;

WString GeoCachingView::GetName() const { return u"GeoCaching View"; }

// The font sizes follow from the layout, so a new rectangle has to drop the fonts. Activate does
// that, and by forgetting the shown name it makes the next Invalidate request the name's area
// again.
void GeoCachingView::SetRect(const ViewRect& r) {
  Activate();
  QtView::SetRect(r);
}

void GeoCachingView::Activate() {
  shownName_.clear();
  resetFonts_ = true;
}

void GeoCachingView::Deactivate() {}

// The last argument asks for the large-window layout: no name shown and a width above 320 per
// scale step. At scale 2 a nameless view 640 wide keeps the handheld's layout, one 641 wide does
// not.
GeoCachingLayout GeoCachingView::CurrentLayout() const {
  const AppFrame& frame = AppFrame::Instance();
  const bool named =
      frame.words.DestinationGuide() && !DestinationNameOf(Manager::Instance().destinationText[1]).empty();
  return ComputeGeoCachingLayout(width, height, !named && width > kHandheldLandscapeWidth * frame.scale);
}

ScreenRect GeoCachingView::ButtonRect() const {
  return GeoCachingButtonRect(CurrentLayout(), width, button_->width(), button_->height(), AppFrame::Instance().scale);
}

GeoCachingFoundMark GeoCachingView::FoundMarkRect() const {
  return GeoCachingFoundMarkRect(CurrentLayout(), width, button_->width(), button_->height(),
                                 AppFrame::Instance().scale);
}

// The guide and the name are checked first, so without them the files behind IsFound are not
// looked at. Not const, because found_ keeps what it has read between calls.
bool GeoCachingView::DestinationFound() {
  const Manager& manager = Manager::Instance();
  if (!AppFrame::Instance().words.DestinationGuide() || DestinationNameOf(manager.destinationText[1]).empty())
    return false;
  return found_.IsFound(manager, FieldNotesLocation());
}

void GeoCachingView::PaintFoundMark(QPainter& p, const GeoCachingLayout& g) {
  const int scale = AppFrame::Instance().scale;
  const GeoCachingFoundMark mark = GeoCachingFoundMarkRect(g, width, button_->width(), button_->height(), scale);
  // Loaded at the first found cache and then kept. A null image is kept as well, so a failed load
  // is not repeated at later paints; the word is still drawn.
  if (!foundSymbol_) foundSymbol_ = std::make_unique<QImage>(SymbolImageNamed(kFoundSymbol));
  if (!foundSymbol_->isNull()) p.drawImage(ToQRect(mark.symbol), *foundSymbol_);
  WString text = LoadString(kFoundMarkText);
  if (text.empty()) text = u"Found";
  // As large as the strip allows, up to half the symbol's height.
  const QString word = ToQString(text);
  const QRect box = ToQRect(mark.text);
  // Steps down one pixel at a time to the first font whose word fits the width. At scale 1 a box
  // 20 high tries 18 down to 7 pixels; if even 7 is too wide, no word is drawn.
  for (int pixels = box.height() - 2 * scale; pixels >= 7 * scale; --pixels) {
    const QFont font = ViewFont(pixels, true);
    if (QFontMetrics(font).horizontalAdvance(word) > box.width()) continue;
    p.setFont(font);
    p.setPen(QColor(0, 128, 0));
    p.drawText(box, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, word);
    break;
  }
}

void GeoCachingView::InvalidateRect(const ScreenRect& r) {
  if (window) window->update(ToQRect(r));
}

void GeoCachingView::Invalidate(bool erase) {
  // A full invalidation (the view shown, laid out, the start-up over)
  // redraws everything, the toggle button too.
  const GeoCachingLayout layout = CurrentLayout();
  const WString& text = Manager::Instance().destinationText[1];
  if (!text.empty() && text != shownName_) {
    shownName_ = text;
    InvalidateRect(layout.name);
  }
  // A visit logged, another destination: the mark comes or goes.
  if (DestinationFound() != foundShown_) {
    const GeoCachingFoundMark mark = FoundMarkRect();
    InvalidateRect(mark.symbol);
    InvalidateRect(mark.text);
  }
  // A name that came or went moves the ring in a large window.
  if (erase || layout.compass != paintedCompass_) {
    // The whole view covers the remaining parts, so nothing more is requested after it.
    InvalidateRect({0, 0, width, height});
    return;
  }
  // The ring's pen reaches a little outside its box.
  const int grow = 3 * AppFrame::Instance().scale;
  // A pen 5 * scale wide, centred on the outline, reaches 2.5 * scale beyond the box; the margin
  // of 3 * scale covers that.
  InvalidateRect({layout.compass.left - grow, layout.compass.top - grow, layout.compass.right + grow,
                  layout.compass.bottom + grow});
  InvalidateRect(layout.distance);
}

// The new state is stored before the callback runs, so a callback asking ListPanelOpen gets the
// new answer. The callback also runs when the state did not change. A close by the program leaves
// the destination as it is.
void GeoCachingView::ToggleListPanel(bool open, bool fromUser) {
  const bool changed = open != listPanelOpen_;
  listPanelOpen_ = open;
  // The button's cross shows whether the panel is open.
  if (changed) InvalidateRect(ButtonRect());
  if (onListPanelChanged) onListPanelChanged(open);
  if (fromUser && !open) {
    Manager& manager = Manager::Instance();
    manager.SetDestination(Manager::NoPoint(), manager.destinationTour, false);
  }
}

// The button is tested before the name and so wins where the two overlap. Its rectangle is the one
// last painted, so before the first paint it is still the default one.
bool GeoCachingView::OnTap(int x, int y) {
  if (HitButton(x, y)) {
    ToggleListPanel(!listPanelOpen_, true);
    // ToggleListPanel requested the button's place in the layout before the destination was
    // cleared; this requests the place where the last paint put it.
    InvalidateRect(buttonRect_);
    return true;
  }
  if (CurrentLayout().name.Contains(x, y) && onNameTap) return onNameTap();
  return false;
}

void GeoCachingView::Paint(const ViewRect& update, QWidget* /*owner*/) {
  if (!dc || width <= 0 || height <= 0) return;
  QPainter& p = *dc;
  AppFrame& frame = AppFrame::Instance();
  const int scale = frame.scale;
  const GeoCachingLayout g = CurrentLayout();
  paintedCompass_ = g.compass;
  const ScreenRect updateRect{update.left, update.top, update.right, update.bottom};
  p.save();
  p.setClipRect(QRect(0, 0, width, height), Qt::IntersectClip);
  // What the invalidation erased: the view area's grey.
  p.fillRect(ToQRect(updateRect).intersected(QRect(0, 0, width, height)), kViewAreaGrey);

  if (frame.words.DestinationGuide()) {
    // Dropping the fonts is left to the paint, the place where the new layout is at hand to make
    // them again.
    if (resetFonts_) {
      distanceFont_.reset();
      nameFont_.reset();
      resetFonts_ = false;
    }
    if (!distanceFont_) distanceFont_ = std::make_unique<QFont>(ViewFont(g.textUnit, true));
    p.setPen(Qt::black);
    const Manager& manager = Manager::Instance();
    const WString& text = manager.destinationText[1];
    if (!text.empty() && g.name.Intersects(updateRect)) {
      const QString name = ToQString(DestinationNameOf(text));
      const QRect box = ToQRect(g.name);
      // The predicate measures the wrapped name at a trial height, and both its width and its
      // height must stay within the box.
      namePixels_ = ChooseNameFontHeight(g.textUnit, [&](int pixels) {
        const QRect used = QFontMetrics(ViewFont(pixels, true)).boundingRect(box, kNameFlags, name);
        return used.width() <= box.width() && used.height() <= box.height();
      });
      nameFont_ = std::make_unique<QFont>(ViewFont(namePixels_, true));
      p.setFont(*nameFont_);
      p.drawText(box, kNameFlags, name);
    }
    const GuideState& guide = CurrentGuide();
    const FormatSettings format = CurrentFormatSettings();
    p.setFont(*distanceFont_);
    const QRect distance = ToQRect(g.distance);
    if (guide.known && manager.HasDestination()) {
      // A destination without a known height loses just the upper line; the distance below is
      // still drawn.
      if (guide.heightDifference != kHeightUnknown)
        p.drawText(distance, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine,
                   ToQString(FormatHeight(guide.heightDifference / 100, format)));
      p.drawText(distance, Qt::AlignHCenter | Qt::AlignBottom | Qt::TextSingleLine,
                 ToQString(FormatDistance(u" %.3f uu ", guide.distance, format)));
    }
  }
  // Noted even when false: Invalidate compares against it to see that a mark has to come or go.
  foundShown_ = DestinationFound();
  if (foundShown_) PaintFoundMark(p, g);

  const GpsFix& fix = CurrentFix();
  const bool slow = frame.words.MotionFilter() &&
                    BelowMotionThreshold(fix.smoothedSpeed, static_cast<std::int32_t>(fix.position.speed),
                                         frame.words.MotionThresholdKmh());
  // No arrow points anywhere before a destination is chosen.
  if (Manager::Instance().HasDestination()) {
    p.setRenderHint(QPainter::Antialiasing, true);
    arrow_.SetPenWidth(scale);
    arrow_.DrawArrow(p, g.arrowCentre, g.arrowSize, CurrentGuide().arrowAngle, g.arrowSize / 2, slow);
  }

  // Stored for HitButton, so that a tap is tested against what is on the screen.
  buttonRect_ = GeoCachingButtonRect(g, width, button_->width(), button_->height(), scale);
  p.drawImage(ToQRect(buttonRect_), *button_);

  QPen ring(Qt::black);
  ring.setWidth(5 * scale);
  p.setPen(ring);
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(ToQRect(g.compass));
  // The cross uses the thick black pen still set from the ring, and the inset keeps its line ends
  // off the button's corners.
  if (!listPanelOpen_) {
    const int inset = 2 * scale;
    const ScreenRect& b = buttonRect_;
    p.drawLine(b.left + inset, b.top + inset, b.right - inset, b.bottom - inset);
    p.drawLine(b.right - inset, b.top + inset, b.left + inset, b.bottom - inset);
  }
  // Gives the shared painter back without this view's clip, pen, font and antialiasing.
  p.restore();
}

}  // namespace qf
