/*
 * Turns Qt events and a timer into messages to the item windows. Refresh asks the items whether
 * they changed, Layout copies the heights they left in their records to their windows, and
 * painting and taps both walk the rows from the top by those heights. Items call back through
 * host_, whose static functions answer with the screen's width and draw the watermark.
 */
#include "today/TodayScreenWindow.h"

#include <QImage>
#include <QMouseEvent>
#include <QPainter>

namespace qf {

namespace {
// The Today screen asks its items this often whether they changed.
constexpr int kRefreshMs = 2000;
}  // namespace

TodayScreenWindow::TodayScreenWindow(int width) : screenWidth_(width) {
  setObjectName(QStringLiteral("TodayScreen"));
  setWindowTitle(QStringLiteral("Today"));
  // Always in reach, out of the task bar: the row is a launcher.
  setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint);
  // Qt no longer clears the window before a paint, so paintEvent has to cover the whole area
  // itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  host_.context = this;
  host_.systemMetric = &TodayScreenWindow::SystemMetric;
  host_.sendMessage = &TodayScreenWindow::SendMessage;
  refresh_.setInterval(kRefreshMs);
  connect(&refresh_, &QTimer::timeout, this, [this] { Refresh(); });
  refresh_.start();
  setFixedSize(screenWidth_, 1);
}

TodayScreenWindow::~TodayScreenWindow() {
  // The libraries are unloaded when items_ is destroyed, after this body; the destroy message has
  // to run while their code is still there.
  for (const auto& item : items_)
    if (item->window != nullptr) item->window->procedure(item->window, kTodayDestroy, 0, 0);
}

int TodayScreenWindow::SystemMetric(TodayHostWindow* host, int index) {
  auto* self = static_cast<TodayScreenWindow*>(host->context);
  return index == kTodayMetricScreenWidth ? self->screenWidth_ : 0;
}

QColor TodayScreenWindow::WatermarkAt(int x, int y, int height) {
  // A soft fade from top to bottom of the row.
  (void)x;
  // With a height of 20, y = 0 gives shade 250 and y = 10 gives 250 - 180 / 20 = 241. A height of
  // 0 counts as 1, which avoids a division by zero.
  const int shade = 250 - 18 * y / std::max(1, height);
  return QColor(shade, std::min(255, shade + 3), 255);
}

intptr_t TodayScreenWindow::SendMessage(TodayHostWindow*, std::uint32_t message, uintptr_t, intptr_t lParam) {
  if (message != kTodayDrawWatermark) return 0;
  auto* info = reinterpret_cast<TodayDrawWatermarkInfo*>(lParam);
  if (info == nullptr || info->surface == nullptr) return 0;
  TodaySurface& s = *info->surface;
  for (int y = std::max(0, info->top); y < std::min(s.height, info->bottom); ++y)
    for (int x = std::max(0, info->left); x < std::min(s.width, info->right); ++x)
      s.pixels[y * s.stride + x] = WatermarkAt(x, y, s.height).rgb();
  return 1;
}

void TodayScreenWindow::AddItem(std::unique_ptr<TodayItemLibrary> library, WString name) {
  auto item = std::make_unique<Item>();
  item->library = std::move(library);
  item->name = std::move(name);
  // This pointer and the record's address lead into the heap-allocated Item, so they stay valid
  // when items_ grows.
  item->record.name = item->name.c_str();
  item->window = item->library->Initialize(&item->record, &host_);
  if (item->window == nullptr) return;
  items_.push_back(std::move(item));
  Refresh();
}

bool TodayScreenWindow::Refresh() {
  bool changed = false;
  // The call stands to the left of ||, so an item is asked even when an earlier one has already
  // reported a change.
  for (const auto& item : items_)
    changed = item->window->procedure(item->window, kTodayQueryRefreshCache, reinterpret_cast<uintptr_t>(&item->record),
                                      0) != 0 ||
              changed;
  if (changed) Layout();
  return changed;
}

void TodayScreenWindow::Layout() {
  int total = 0;
  for (const auto& item : items_) {
    item->window->width = screenWidth_;
    item->window->height = static_cast<int>(item->record.height);
    total += item->window->height;
  }
  setFixedSize(screenWidth_, std::max(1, total));
  update();
}

void TodayScreenWindow::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // The items may now size themselves.
  shellReady_.Set();
  // Has to come after Set: ZubToday leaves its height at 0 until the event is signalled.
  Refresh();
}

void TodayScreenWindow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), WatermarkAt(1, 0, 1));
  int top = 0;
  for (const auto& item : items_) {
    const int h = item->window->height;
    if (h <= 0) continue;
    QImage row(screenWidth_, h, QImage::Format_ARGB32);
    TodaySurface surface{reinterpret_cast<uint32_t*>(row.bits()), row.width(), row.height(),
                         static_cast<int>(row.bytesPerLine() / 4)};
    // A new QImage has undefined pixels and an item may blend over what it finds, so the
    // background goes in before the paint message. An item that answers 0 gets a flat fill.
    if (item->window->procedure(item->window, kTodayEraseBackground, reinterpret_cast<uintptr_t>(&surface), 0) == 0)
      row.fill(WatermarkAt(1, 0, 1));
    item->window->procedure(item->window, kTodayPaint, reinterpret_cast<uintptr_t>(&surface), 0);
    p.drawImage(0, top, row);
    top += h;
  }
}

void TodayScreenWindow::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  const QPoint at = e->position().toPoint();
  int top = 0;
  for (const auto& item : items_) {
    const int h = item->window->height;
    if (at.y() >= top && at.y() < top + h) {
      // With two rows of 20 pixels, a tap at (30, 25) lands in the second as x = 30, y = 25 - 20 =
      // 5, packed as 5 << 16 | 30.
      const intptr_t position = (at.x() & 0xFFFF) | ((at.y() - top) & 0xFFFF) << 16;
      item->window->procedure(item->window, kTodayLeftButtonUp, 0, position);
      return;
    }
    top += h;
  }
}

}  // namespace qf
