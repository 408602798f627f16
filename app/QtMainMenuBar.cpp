#include "app/QtMainMenuBar.h"

#include <algorithm>

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QIcon>
#include <QMenu>
#include <QScreen>
#include <QPainter>
#include <QPixmap>
#include <QPolygon>
#include <QToolButton>
#include <cmath>

#include "app/MainCommands.h"
#include "app/QtText.h"
#include "platform/StringTable.h"
#include "views/AppFrame.h"

namespace qf {

namespace {

// A string-table text, or the given one where the table has none.
QString Text(unsigned id, const char16_t* fallback) {
  const WString s = LoadString(id);
  return s.empty() ? ToQ(fallback) : ToQ(s);
}

// The pictures of the menu bar's image buttons, drawn for the scale.
enum class MenuBarImage { AddGeoCache = 10, ListPanel = 18, FullScreen = 4 };

QIcon MenuBarIcon(MenuBarImage image, int scale) {
  const int size = 16 * scale;
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing, false);
  p.scale(scale, scale);
  const QColor white(Qt::white);
  switch (image) {
    case MenuBarImage::AddGeoCache:
      // A cache box with a plus on it.
      p.setPen(QPen(white, 1));
      p.setBrush(QColor(0, 140, 60));
      p.drawRect(1, 4, 13, 10);
      p.drawLine(1, 7, 14, 7);
      p.setPen(QPen(white, 2));
      p.drawLine(8, 9, 8, 13);
      p.drawLine(6, 11, 10, 11);
      break;
    case MenuBarImage::ListPanel:
      // Lines of a list with their bullets.
      p.setPen(Qt::NoPen);
      p.setBrush(white);
      for (int row = 0; row < 3; ++row) {
        p.drawRect(1, 3 + 4 * row, 2, 2);
        p.drawRect(5, 3 + 4 * row, 10, 2);
      }
      break;
    case MenuBarImage::FullScreen:
      // Four corners pointing outwards.
      p.setPen(QPen(white, 2));
      p.drawPolyline(QPolygon({QPoint(1, 6), QPoint(1, 1), QPoint(6, 1)}));
      p.drawPolyline(QPolygon({QPoint(9, 1), QPoint(14, 1), QPoint(14, 6)}));
      p.drawPolyline(QPolygon({QPoint(14, 9), QPoint(14, 14), QPoint(9, 14)}));
      p.drawPolyline(QPolygon({QPoint(6, 14), QPoint(1, 14), QPoint(1, 9)}));
      break;
  }
  return QIcon(pixmap);
}

// The sun of the Dim button takes this many pixels (times the scale) at
// the left of its face.
constexpr int kDimSunWidth = 9;
constexpr int kDimMinWidth = 30;
constexpr int kButtonHeight = 20;
const QColor kBarBackground(0, 56, 120);
const QColor kBarText(Qt::white);

// The menu bar's "Dim" button: a grey face with a sun that shines while the
// backlight is at its normal level, and the button's text beside it.
class DimButtonWidget final : public QToolButton {
 public:
  DimButtonWidget(AppFrame& frame, QWidget* parent) : QToolButton(parent), frame_(frame) {}

  // As wide as its sun and text need, at least the handheld's 30 pixels;
  // compact, a square with the sun alone.
  QSize sizeHint() const override { return compact_ ? CompactSize() : FullSize(); }
  QSize minimumSizeHint() const override { return sizeHint(); }
  QSize FullSize() const {
    const int s = frame_.scale;
    const int text = QFontMetrics(font()).horizontalAdvance(this->text());
    return QSize(std::max(kDimMinWidth * s, kDimSunWidth * s + text + 2 * s), kButtonHeight * s);
  }
  QSize CompactSize() const { return QSize(kButtonHeight * frame_.scale, kButtonHeight * frame_.scale); }

  // Where the bar is too narrow for the text and the clock, the text gives
  // way (it stays the tool tip): the sun says what the button does.
  void SetCompact(bool compact) {
    if (compact == compact_) return;
    compact_ = compact;
    updateGeometry();
    update();
  }
  bool Compact() const { return compact_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const QRect face = rect();
    p.fillRect(face, isDown() ? QColor(160, 160, 160) : QColor(192, 192, 192));
    const bool bright = frame_.backlightLevel == frame_.NormalLevel();
    const int s = frame_.scale;
    const QPoint centre(compact_ ? face.width() / 2 : 5 * s, face.height() / 2);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(bright ? QColor(230, 160, 0) : QColor(110, 110, 110), s));
    for (int ray = 0; ray < 8; ++ray) {
      const double a = ray * 3.14159265358979 / 4;
      p.drawLine(centre + QPointF(2.5 * s * std::cos(a), 2.5 * s * std::sin(a)).toPoint(),
                 centre + QPointF(4 * s * std::cos(a), 4 * s * std::sin(a)).toPoint());
    }
    p.setBrush(bright ? QColor(255, 210, 0) : QColor(140, 140, 140));
    p.drawEllipse(centre, 2 * s, 2 * s);
    if (compact_) return;
    p.setPen(Qt::black);
    p.drawText(face.adjusted(kDimSunWidth * s, 0, 0, 0), Qt::AlignCenter, text());
  }

 private:
  AppFrame& frame_;
  bool compact_ = false;
};

// The clock at the right end of the bar. The layout gives it what is left;
// with less room than its text needs it draws nothing rather than a part.
class ClockWidget final : public QWidget {
 public:
  explicit ClockWidget(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("MenuBarClock"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  }
  void SetText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    updateGeometry();
    update();
  }
  const QString& Text() const { return text_; }
  QSize sizeHint() const override {
    return QSize(QFontMetrics(font()).horizontalAdvance(QStringLiteral("00:00")) + 4, 1);
  }
  QSize minimumSizeHint() const override { return QSize(0, 0); }
  int TextWidth() const { return QFontMetrics(font()).horizontalAdvance(text_.isEmpty() ? QStringLiteral("00:00") : text_); }
  bool Fits() const { return width() >= QFontMetrics(font()).horizontalAdvance(text_); }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (text_.isEmpty() || !Fits()) return;
    QPainter p(this);
    p.setPen(kBarText);  // the style sheet keeps the bar's palette from its children
    p.drawText(rect(), Qt::AlignCenter, text_);
  }

 private:
  QString text_;
};

// A drop-down of the bar: as wide as its title (the style would reserve room
// for a menu arrow the bar does not draw).
class DropDownButton final : public QToolButton {
 public:
  DropDownButton(int scale, QWidget* parent) : QToolButton(parent), scale_(scale) {}
  QSize sizeHint() const override {
    return QSize(fontMetrics().horizontalAdvance(text()) + 2 * scale_, kButtonHeight * scale_);
  }
  QSize minimumSizeHint() const override { return sizeHint(); }

 private:
  int scale_;
};

// The menus show each command's accelerator after its text.
QString WithShortcut(QString text, unsigned command) {
  for (const Accelerator& a : MainAccelerators())
    if (a.command == command) return text + QLatin1Char('\t') + a.keys.toString(QKeySequence::NativeText);
  return text;
}

// A menu wider than the room it opens in (German at 240 pixels) leaves out
// the accelerator texts, which a handheld without a keyboard can spare,
// rather than run off the screen.
void FitMenuWidth(QMenu& menu, int room) {
  const auto each = [&menu](bool withShortcut) {
    for (QAction* a : menu.actions()) {
      const unsigned id = a->data().toUInt();
      if (id == 0 || a->isSeparator()) continue;
      const QString own = a->text().section(QLatin1Char('\t'), 0, 0);
      a->setText(withShortcut ? WithShortcut(own, id) : own);
    }
  };
  each(true);
  if (room > 0 && menu.sizeHint().width() > room) each(false);
}

}  // namespace

const std::vector<Accelerator>& MainAccelerators() {
  static const std::vector<Accelerator> table = {
      {QKeySequence(Qt::ALT | Qt::Key_Slash), kCmdInfo},
      {QKeySequence(Qt::CTRL | Qt::Key_1), kCmdTracking},
      {QKeySequence(Qt::CTRL | Qt::Key_2), kCmdProfile},
      {QKeySequence(Qt::CTRL | Qt::Key_3), kCmdRoadbook},
      {QKeySequence(Qt::CTRL | Qt::Key_4), kCmdGeoCaching},
      {QKeySequence(Qt::CTRL | Qt::Key_5), kCmdSatellites},
      {QKeySequence(Qt::CTRL | Qt::Key_6), kCmdNmea},
      {QKeySequence(Qt::CTRL | Qt::Key_D), kCmdDestinationGuide},
      {QKeySequence(Qt::CTRL | Qt::Key_E), kCmdOptions},
      {QKeySequence(Qt::CTRL | Qt::Key_G), kCmdCtrlGAccelerator},
      {QKeySequence(Qt::CTRL | Qt::Key_I), kCmdImport},
      {QKeySequence(Qt::CTRL | Qt::Key_N), kCmdNewTour},
      {QKeySequence(Qt::CTRL | Qt::Key_O), kCmdOpenFile},
      {QKeySequence(Qt::CTRL | Qt::Key_P), kCmdNewPoi},
      {QKeySequence(Qt::CTRL | Qt::Key_U), kCmdEnterPosition},
      {QKeySequence(Qt::CTRL | Qt::Key_L), kCmdLogVisit},
      {QKeySequence(Qt::CTRL | Qt::Key_Q), kCmdExit},
      {QKeySequence(Qt::CTRL | Qt::Key_F), kCmdCtrlFAccelerator},
      {QKeySequence(Qt::CTRL | Qt::Key_H), kCmdCtrlHAccelerator},
      {QKeySequence(Qt::CTRL | Qt::Key_J), kCmdCtrlJAccelerator},
  };
  return table;
}

MainMenuBar::MainMenuBar(AppFrame& frame, std::function<void(unsigned)> command, QWidget* parent)
    : QWidget(parent), frame_(frame), command_(std::move(command)) {
  setObjectName(QStringLiteral("MenuBar"));
  setAutoFillBackground(true);
  QPalette p = palette();
  p.setColor(QPalette::Window, kBarBackground);
  p.setColor(QPalette::ButtonText, kBarText);
  setPalette(p);
  const int s = frame_.scale;
  setFixedHeight(26 * s);
  // Everything has to fit 240 pixels (times scale).
  QFont barFont = font();
  barFont.setPixelSize(11 * s);
  setFont(barFont);
  setStyleSheet(
      QStringLiteral("QToolButton { color: white; border: none; padding: 0px 1px; }"
                     "QToolButton::menu-indicator { image: none; width: 0px; }"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(s, 0, s, 0);
  row->setSpacing(0);

  AddDropDown(40066, viewMenu_);
  toolsButton_ = AddDropDown(40069, toolsMenu_);
  AddDropDown(40251, cacheMenu_);

  auto item = [this](QMenu* menu, unsigned id, const char16_t* fallback) {
    QAction* action = menu->addAction(WithShortcut(Text(id, fallback), id));
    action->setData(id);
    connect(action, &QAction::triggered, this, [this, id] { command_(id); });
    // Only the views are a choice of one; the other items are commands.
    action->setCheckable(id >= kCmdTracking && id <= kCmdNmea);
    return action;
  };
  item(viewMenu_, kCmdTracking, u"Tracking");
  item(viewMenu_, kCmdProfile, u"Profile");
  item(viewMenu_, kCmdRoadbook, u"Roadbook-Navi");
  item(viewMenu_, kCmdGeoCaching, u"GeoCaching");
  item(viewMenu_, kCmdSatellites, u"Satellites");
  item(viewMenu_, kCmdNmea, u"NMEA");
  viewMenu_->addSeparator();
  item(viewMenu_, kCmdOptions, u"Options");
  item(viewMenu_, kCmdGpsSettings, u"GPS Settings");
  viewMenu_->addSeparator();
  item(viewMenu_, kCmdExit, u"Exit");
  item(viewMenu_, kCmdInfo, u"Info");
  item(toolsMenu_, kCmdManager, u"Manager");
  item(toolsMenu_, kCmdNewPoi, u"New POI");
  item(cacheMenu_, kCmdAddGeoCache, u"Add GeoCache");
  item(cacheMenu_, kCmdLogVisit, u"Log Visit...");
  cacheMenu_->addSeparator();
  item(cacheMenu_, kCmdNewCacheList, u"New Cache list");
  item(cacheMenu_, kCmdImport, u"Import Cache list");

  auto imageButton = [&](MenuBarImage image, unsigned id) {
    auto* button = new QToolButton(this);
    button->setObjectName(QStringLiteral("ImageButton%1").arg(static_cast<int>(image)));
    button->setIcon(MenuBarIcon(image, s));
    button->setIconSize(QSize(16 * s, 16 * s));
    button->setFixedSize(kButtonHeight * s, kButtonHeight * s);
    button->setAutoRaise(true);
    connect(button, &QToolButton::clicked, this, [this, id] { command_(id); });
    row->addWidget(button);
    return button;
  };
  row->addStretch(1);
  imageButton(MenuBarImage::AddGeoCache, kCmdAddGeoCache);
  listButton_ = imageButton(MenuBarImage::ListPanel, kCmdListPanel);
  imageButton(MenuBarImage::FullScreen, kCmdFullScreen);

  dimButton_ = new DimButtonWidget(frame_, this);
  dimButton_->setObjectName(QStringLiteral("DimButton"));
  dimButton_->setText(Text(40221, u"Dim"));
  dimButton_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  row->addWidget(dimButton_);

  clock_ = new ClockWidget(this);
  row->addWidget(clock_);
}

QToolButton* MainMenuBar::AddDropDown(unsigned stringId, QMenu*& menu) {
  auto* button = new DropDownButton(frame_.scale, this);
  const QString text = Text(stringId, u"");
  button->setText(text);
  // Each drop-down opens with Alt and the first letter of its title.
  if (!text.isEmpty()) button->setShortcut(QKeySequence(QStringLiteral("Alt+") + text.left(1).toUpper()));
  button->setPopupMode(QToolButton::InstantPopup);
  button->setAutoRaise(true);
  menu = new QMenu(button);
  button->setMenu(menu);
  // The room: the window, and never more than its screen.
  connect(menu, &QMenu::aboutToShow, this, [this, shown = menu] {
    int room = window()->width();
    if (const QScreen* screen = window()->screen()) room = std::min(room, screen->availableGeometry().width());
    FitMenuWidth(*shown, room);
  });
  static_cast<QHBoxLayout*>(layout())->addWidget(button);
  return button;
}

void MainMenuBar::ReloadTexts() {
  const std::pair<QMenu*, unsigned> menus[] = {{viewMenu_, 40066}, {toolsMenu_, 40069}, {cacheMenu_, 40251}};
  for (const auto& [menu, title] : menus) {
    auto* button = static_cast<QToolButton*>(menu->parentWidget());
    const QString text = Text(title, u"");
    if (!text.isEmpty()) {
      button->setText(text);
      button->setShortcut(QKeySequence(QStringLiteral("Alt+") + text.left(1).toUpper()));
    }
    for (QAction* action : menu->actions()) {
      const unsigned id = action->data().toUInt();
      const QString item = Text(id, u"");
      if (id != 0 && !action->isSeparator() && !item.isEmpty()) action->setText(WithShortcut(item, id));
    }
  }
  dimButton_->setText(Text(40221, u"Dim"));
  FitClock();
}

void MainMenuBar::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  FitClock();
}

// The clock needs its text's width; when the buttons at their full width
// leave less, the Dim button drops its text.
void MainMenuBar::FitClock() {
  auto* dim = static_cast<DimButtonWidget*>(dimButton_);
  const QMargins margins = layout()->contentsMargins();
  int buttons = margins.left() + margins.right();
  for (QToolButton* button : findChildren<QToolButton*>(QString(), Qt::FindDirectChildrenOnly))
    buttons += button == dim ? dim->FullSize().width() : button->sizeHint().width();
  const int clock = static_cast<ClockWidget*>(clock_)->TextWidth();
  dim->SetCompact(buttons + clock > width());
  dim->setToolTip(dim->Compact() ? dim->text() : QString());
}

void MainMenuBar::SetClockText(const QString& text) {
  static_cast<ClockWidget*>(clock_)->SetText(text);
  FitClock();
}

QString MainMenuBar::ClockText() const { return static_cast<ClockWidget*>(clock_)->Text(); }

QChar MainMenuBar::ToolsAccessLetter() const {
  const QString text = toolsButton_->text();
  return text.isEmpty() ? QChar(u'T') : text.front().toUpper();
}

}  // namespace qf
