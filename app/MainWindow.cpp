#include "app/MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QIcon>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPolygon>
#include <QScreen>
#include <QShortcut>
#include <QSysInfo>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>

#include "app/AppHooks.h"
#include "app/DisplayControl.h"
#include "app/NewTourDialog.h"
#include "app/ProgramWiring.h"
#include "app/QtKeyInjection.h"
#include "app/QtPlatform.h"
#include "app/QtSingleInstance.h"
#include "app/QtText.h"
#include "gps/GpsFix.h"
#include "gps/GpsPort.h"
#include "gps/Nmea.h"
#include "platform/Debug.h"
#include "platform/DeviceFileSystem.h"
#include "platform/Services.h"
#include "platform/StringTable.h"
#include "settings/Settings.h"
#include "views/GeoCachingView.h"
#include "views/InfoView.h"

namespace qf {

namespace {

// A string-table text, or the given one where the table has none.
QString Text(unsigned id, const char16_t* fallback) {
  const WString s = LoadString(id);
  return s.empty() ? ToQ(fallback) : ToQ(s);
}

ViewRect ToViewRect(const QRect& r) { return ViewRect{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }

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

constexpr int kVkTab = 9;
constexpr int kVkReturn = 13;
constexpr int kVkEscape = 27;

}  // namespace

int BuildNumber(const char* date, const char* time) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  if (date == nullptr || time == nullptr || std::strlen(date) < 6) return -1;
  int month = -1;
  for (int i = 0; i < 12; ++i)
    if (std::strncmp(date, kMonths[i], 3) == 0) month = i;
  int day = 0;
  int hour = 0;
  if (month < 0 || std::sscanf(date + 3, "%d", &day) != 1 || std::sscanf(time, "%d", &hour) != 1) return -1;
  return month * 744 + day * 24 + hour;
}

int VirtualKeyOf(int qtKey) {
  if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) return '0' + (qtKey - Qt::Key_0);
  if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) return 'A' + (qtKey - Qt::Key_A);
  switch (qtKey) {
    case Qt::Key_Tab: return kVkTab;
    case Qt::Key_Return:
    case Qt::Key_Enter: return kVkReturn;
    case Qt::Key_Escape: return kVkEscape;
    case Qt::Key_Space: return 32;
    case Qt::Key_PageUp: return 33;
    case Qt::Key_PageDown: return 34;
    case Qt::Key_Left: return 37;
    case Qt::Key_Up: return 38;
    case Qt::Key_Right: return 39;
    case Qt::Key_Down: return 40;
    // The handheld's application keys.
    case Qt::Key_F5: return 195;
    case Qt::Key_F6: return 196;
    case Qt::Key_F7: return 197;
    default: return 0;
  }
}

// --- child windows ---

class InfoWindowWidget final : public QWidget {
 public:
  explicit InfoWindowWidget(MainWindow* main, QWidget* parent) : QWidget(parent), main_(main) {
    setObjectName(QStringLiteral("InfoWindow"));
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);
  }

 protected:
  void paintEvent(QPaintEvent* e) override {
    if (main_->initialising_) return;
    QPainter painter(this);
    main_->frame_.PaintViews(this, &painter, ToViewRect(e->rect()));
  }
  void keyPressEvent(QKeyEvent* e) override { main_->keyPressEvent(e); }
  void mouseDoubleClickEvent(QMouseEvent*) override { main_->frame_.ToggleMenuBar(); }

 private:
  MainWindow* main_;
};

class ViewAreaWidget final : public QWidget {
 public:
  explicit ViewAreaWidget(MainWindow* main, QWidget* parent) : QWidget(parent), main_(main) {
    setObjectName(QStringLiteral("ChildWindow"));
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor(224, 224, 224));
    setPalette(p);
    setFocusPolicy(Qt::StrongFocus);
  }

 protected:
  void paintEvent(QPaintEvent* e) override {
    if (main_->initialising_) return;
    AppFrame& frame = main_->frame_;
    QPainter painter(this);
    frame.PaintViews(this, &painter, ToViewRect(e->rect()));
    painter.end();
    // Without the geocaching view nothing else keeps the info rows fresh.
    if (!frame.IsViewShown(frame.geoCachingView) && !frame.words.SplitHorizontal() &&
        !frame.words.SplitVertical())
      main_->OnMessage(WM_GPS_FIX, 0, 0);
  }
  void keyPressEvent(QKeyEvent* e) override { main_->keyPressEvent(e); }
  void mousePressEvent(QMouseEvent* e) override { tap_ = e->position().toPoint(); }
  void mouseReleaseEvent(QMouseEvent* e) override {
    AppFrame& frame = main_->frame_;
    if (frame.geoCachingView != nullptr && frame.IsViewShown(frame.geoCachingView)) {
      const QPoint p = e->position().toPoint();
      frame.geoCachingView->OnTap(p.x(), p.y());
    }
  }
  void mouseDoubleClickEvent(QMouseEvent* e) override {
    AppFrame& frame = main_->frame_;
    const QPoint p = e->position().toPoint();
    auto* gc = static_cast<GeoCachingView*>(frame.geoCachingView);
    if (gc != nullptr && frame.IsViewShown(gc) && gc->HitButton(p.x(), p.y())) return;
    frame.ToggleMenuBar();
  }

 private:
  MainWindow* main_;
  QPoint tap_;
};

// The menu bar's "Dim" button: a grey face with a sun that shines while the
// backlight is at its normal level, and the button's text over it.
class DimButtonWidget final : public QToolButton {
 public:
  DimButtonWidget(AppFrame& frame, QWidget* parent) : QToolButton(parent), frame_(frame) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const QRect face = rect();
    p.fillRect(face, isDown() ? QColor(160, 160, 160) : QColor(192, 192, 192));
    const bool bright = frame_.backlightLevel == frame_.NormalLevel();
    const int s = frame_.scale;
    const QPoint centre(5 * s, face.height() / 2);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(bright ? QColor(230, 160, 0) : QColor(110, 110, 110), s));
    for (int ray = 0; ray < 8; ++ray) {
      const double a = ray * 3.14159265358979 / 4;
      p.drawLine(centre + QPointF(2.5 * s * std::cos(a), 2.5 * s * std::sin(a)).toPoint(),
                 centre + QPointF(4 * s * std::cos(a), 4 * s * std::sin(a)).toPoint());
    }
    p.setBrush(bright ? QColor(255, 210, 0) : QColor(140, 140, 140));
    p.drawEllipse(centre, 2 * s, 2 * s);
    p.setPen(Qt::black);
    p.drawText(face.adjusted(9 * s, 0, 0, 0), Qt::AlignCenter, text());
  }

 private:
  AppFrame& frame_;
};

// --- the main window ---

MainWindow::MainWindow(AppFrame& frame, Options options)
    : frame_(frame), options_(std::move(options)), touchLock_(frame) {
  setObjectName(QStringLiteral("Quillfer"));
  setWindowTitle(Text(1, u"Quillfer"));
  setAttribute(Qt::WA_DeleteOnClose, false);

  // Window creation: the frame, the child windows and the menu bar.
  frame_.SetWindows(this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  client_ = new QWidget(this);
  client_->setObjectName(QStringLiteral("Client"));
  layout->addWidget(client_, 1);
  area_ = new ViewAreaWidget(this, client_);
  info_ = new InfoWindowWidget(this, client_);
  info_->setGeometry(0, 0, 240 * frame_.scale, 36 * frame_.scale);
  CreateMenuBar();
  layout->addWidget(menuBar_, 0);
  client_->installEventFilter(this);
  qApp->installEventFilter(this);

  positionUpdate_ = std::make_unique<PositionUpdate>(*this, frame_.words);

  // Accelerator table 5.
  struct Accelerator {
    QKeySequence keys;
    unsigned command;
  };
  const Accelerator accelerators[] = {
      {QKeySequence(Qt::ALT | Qt::Key_Slash), kCmdInfo},
      {QKeySequence(Qt::CTRL | Qt::Key_1), kCmdTracking},
      {QKeySequence(Qt::CTRL | Qt::Key_2), kCmdProfile},
      {QKeySequence(Qt::CTRL | Qt::Key_3), kCmdRoadbook},
      {QKeySequence(Qt::CTRL | Qt::Key_4), kCmdGeoCaching},
      {QKeySequence(Qt::CTRL | Qt::Key_5), kCmdSatellites},
      {QKeySequence(Qt::CTRL | Qt::Key_6), kCmdNmea},
      {QKeySequence(Qt::CTRL | Qt::Key_D), kCmdDestinationGuide},
      {QKeySequence(Qt::CTRL | Qt::Key_E), kCmdOptions},
      {QKeySequence(Qt::CTRL | Qt::Key_G), 40027},
      {QKeySequence(Qt::CTRL | Qt::Key_I), kCmdImport},
      {QKeySequence(Qt::CTRL | Qt::Key_N), kCmdNewTour},
      {QKeySequence(Qt::CTRL | Qt::Key_O), kCmdOpenFile},
      {QKeySequence(Qt::CTRL | Qt::Key_Q), kCmdExit},
      {QKeySequence(Qt::CTRL | Qt::Key_F), 1151},
      {QKeySequence(Qt::CTRL | Qt::Key_H), 1147},
      {QKeySequence(Qt::CTRL | Qt::Key_J), 2144},
  };
  for (const Accelerator& a : accelerators) {
    auto* shortcut = new QShortcut(a.keys, this);
    shortcut->setContext(Qt::WindowShortcut);
    const unsigned command = a.command;
    connect(shortcut, &QShortcut::activated, this, [this, command] { OnCommand(command); });
  }

  resize(240 * frame_.scale, 320 * frame_.scale);
  CreateViews();
  SelectRemembered();
  Services().timers->SetTimer(kTickTimerId, kTickMs);
}

MainWindow::~MainWindow() {
  qApp->removeEventFilter(this);
  // The views draw into this window's children: they go first.
  frame_.SetWindows(nullptr);
  frame_.DeleteViews();
}

QAction* MainWindow::AddItem(QMenu* menu, unsigned id, const char16_t* fallback) {
  QAction* action = menu->addAction(ToQ(fallback));
  action->setData(id);
  connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
  return action;
}

void MainWindow::CreateMenuBar() {
  menuBar_ = new QWidget(this);
  menuBar_->setObjectName(QStringLiteral("MenuBar"));
  menuBar_->setAutoFillBackground(true);
  QPalette p = menuBar_->palette();
  p.setColor(QPalette::Window, QColor(0, 56, 120));
  p.setColor(QPalette::ButtonText, Qt::white);
  menuBar_->setPalette(p);
  menuBar_->setFixedHeight(26 * frame_.scale);
  // Everything has to fit 240 pixels (times scale).
  QFont barFont = menuBar_->font();
  barFont.setPixelSize(11 * frame_.scale);
  menuBar_->setFont(barFont);
  menuBar_->setStyleSheet(QStringLiteral("QToolButton { color: white; border: none; padding: 0px 1px; }"
                                         "QToolButton::menu-indicator { image: none; width: 0px; }"));
  auto* row = new QHBoxLayout(menuBar_);
  row->setContentsMargins(2, 0, 2, 0);
  row->setSpacing(2);

  // Each drop-down opens with Alt and its first letter (button action 14
  // types Alt+T for the Tools menu).
  auto dropDown = [&](unsigned stringId, const char16_t* fallback, QMenu*& menu) {
    auto* button = new QToolButton(menuBar_);
    const QString text = Text(stringId, fallback);
    button->setText(text);
    if (!text.isEmpty()) button->setShortcut(QKeySequence(QStringLiteral("Alt+") + text.left(1).toUpper()));
    button->setPopupMode(QToolButton::InstantPopup);
    button->setAutoRaise(true);
    menu = new QMenu(button);
    connect(menu, &QMenu::aboutToShow, this, [this] { AdjustMenus(); });
    button->setMenu(menu);
    row->addWidget(button);
  };
  dropDown(40066, u"View", viewMenu_);
  dropDown(40069, u"Tools", toolsMenu_);
  dropDown(40251, u"Cache", cacheMenu_);

  AddItem(viewMenu_, kCmdTracking, u"Tracking");
  AddItem(viewMenu_, kCmdProfile, u"Profile");
  AddItem(viewMenu_, kCmdRoadbook, u"Roadbook-Navi");
  AddItem(viewMenu_, kCmdGeoCaching, u"GeoCaching");
  AddItem(viewMenu_, kCmdSatellites, u"Satellites");
  AddItem(viewMenu_, kCmdNmea, u"NMEA");
  viewMenu_->addSeparator();
  AddItem(viewMenu_, kCmdOptions, u"Options");
  AddItem(viewMenu_, kCmdGpsSettings, u"GPS Settings");
  viewMenu_->addSeparator();
  AddItem(viewMenu_, kCmdExit, u"Exit");
  AddItem(viewMenu_, kCmdInfo, u"Info");
  AddItem(toolsMenu_, kCmdManager, u"Manager");
  AddItem(cacheMenu_, kCmdAddGeoCache, u"Add GeoCache");
  cacheMenu_->addSeparator();
  AddItem(cacheMenu_, kCmdNewCacheList, u"New Cache list");
  AddItem(cacheMenu_, kCmdImport, u"Import Cache list");
  for (QMenu* menu : {viewMenu_, cacheMenu_})
    for (QAction* a : menu->actions())
      if (!a->isSeparator()) a->setCheckable(true);

  auto imageButton = [&](MenuBarImage image, unsigned command) {
    auto* button = new QToolButton(menuBar_);
    button->setObjectName(QStringLiteral("ImageButton%1").arg(static_cast<int>(image)));
    button->setIcon(MenuBarIcon(image, frame_.scale));
    button->setIconSize(QSize(16 * frame_.scale, 16 * frame_.scale));
    button->setFixedSize(20 * frame_.scale, 20 * frame_.scale);
    button->setAutoRaise(true);
    connect(button, &QToolButton::clicked, this, [this, command] { OnCommand(command); });
    row->addWidget(button);
    return button;
  };
  row->addStretch(1);
  imageButton(MenuBarImage::AddGeoCache, kCmdAddGeoCache);
  listButton_ = imageButton(MenuBarImage::ListPanel, kCmdListPanel);
  imageButton(MenuBarImage::FullScreen, kCmdFullScreen);

  dimButton_ = new DimButtonWidget(frame_, menuBar_);
  dimButton_->setObjectName(QStringLiteral("DimButton"));
  dimButton_->setText(Text(40221, u"Dim"));
  dimButton_->setFixedSize(30 * frame_.scale, 20 * frame_.scale);
  connect(dimButton_, &QToolButton::pressed, this, [this] { OnDimPressed(); });
  connect(dimButton_, &QToolButton::clicked, this, [this] { OnCommand(kCmdDim); });
  row->addWidget(dimButton_);
}

void MainWindow::CreateViews() {
  // Registration order: info, NMEA, satellites, navigation, geocaching.
  // The NMEA, satellite and navigation views do not exist here yet.
  frame_.infoView = new InfoView(info_);
  frame_.geoCachingView = new GeoCachingView(area_);
  frame_.RegisterView(frame_.infoView);
  frame_.RegisterView(frame_.nmeaView);
  frame_.RegisterView(frame_.satelliteView);
  frame_.RegisterView(frame_.navigationView);
  frame_.RegisterView(frame_.geoCachingView);
  auto* gc = static_cast<GeoCachingView*>(frame_.geoCachingView);
  gc->onListPanelChanged = [this](bool open) {
    if (listButton_ != nullptr) listButton_->setDown(open);
  };
}

void MainWindow::SelectRemembered() {
  const std::uint32_t index = frame_.words.LastView();
  unsigned command = 0;
  if (index <= 2)
    command = kCmdRoadbook;
  else if (index <= 5)
    command = kCmdTracking + index;
  if (command == 0) return;
  frame_.SelectView(command);
  // No roadbook list exists here: the geocaching view stands in for it.
  if (frame_.navigationView == nullptr && command == kCmdRoadbook) frame_.ShowView(frame_.geoCachingView);
}

// --- FrameWindows ---

ViewRect MainWindow::MainClientRect() const { return ViewRect{0, 0, client_->width(), client_->height()}; }
QWidget* MainWindow::InfoWindow() const { return info_; }
QWidget* MainWindow::ViewArea() const { return area_; }

void MainWindow::ShowInfoWindow(bool show) {
  info_->setVisible(show);
  if (show) info_->raise();
}

void MainWindow::ShowMenuBar(bool show) { menuBar_->setVisible(show); }

void MainWindow::BacklightLevelChanged() {
  if (dimButton_ != nullptr) dimButton_->update();
}

// --- PositionUpdateHost ---

void MainWindow::InvalidateGeoCachingView() { frame_.InvalidateView(frame_.geoCachingView, false); }
void MainWindow::InvalidateInfoView() { frame_.InvalidateView(frame_.infoView, false); }

void MainWindow::EndInitialising() {
  if (!initialising_) return;
  initialising_ = false;
  frame_.InvalidateShownViews(true);
}

bool MainWindow::GeoCachingListPanelOpen() const {
  auto* gc = static_cast<GeoCachingView*>(frame_.geoCachingView);
  return gc != nullptr && gc->ListPanelOpen();
}

// --- messages ---

bool MainWindow::event(QEvent* e) {
  if (e->type() == PostedMessageEvent::Type()) {
    auto* m = static_cast<PostedMessageEvent*>(e);
    OnMessage(m->message, m->wParam, m->lParam);
    return true;
  }
  return QWidget::event(e);
}

void MainWindow::OnMessage(std::uint32_t message, std::uintptr_t, std::intptr_t) {
  switch (message) {
    case WM_GPS_FIX:
      ++positionUpdates_;
      positionUpdate_->OnPositionUpdate();
      EndInitialising();
      if (Hooks().afterPositionUpdate) Hooks().afterPositionUpdate();
      break;
    case WM_TOUR_IMPORTED:
      if (Hooks().toursImported) Hooks().toursImported();
      break;
    case WM_GPS_SATS:
      if (GpsPort* port = CurrentGpsPort()) port->CopyFix(CurrentFix());
      frame_.InvalidateView(frame_.satelliteView, false);
      break;
    case WM_GPS_NMEA: frame_.InvalidateView(frame_.nmeaView, false); break;
    default: break;
  }
}

void MainWindow::OnCopyData(std::uint32_t identifier, const std::vector<std::uint8_t>& bytes) {
  if (identifier != kCopyDataImport || bytes.empty()) return;
  WString path = HandOverText(bytes);
  if (path.empty()) return;
  // A second start hands over host paths; the program works on device paths.
  if (path.front() == u'/' && Services().files != nullptr) path = Services().files->ToDevicePath(ToUtf8(path));
  DebugPrint("MainWindow: handed over \"%s\"", ToUtf8(path).c_str());
  show();
  raise();
  activateWindow();
  if (Hooks().handOver)
    Hooks().handOver(path);
  else if (Hooks().importPath)
    Hooks().importPath(path);
  if (onHandOver) onHandOver(path);
}

// --- commands ---

void MainWindow::SelectViewCommand(unsigned command, bool fromMenu) {
  frame_.SelectView(command);
  frame_.words.SetLastView(command - kCmdTracking);
  if (fromMenu && command == kCmdGeoCaching) frame_.words.SetDestinationGuide(true);
}

void MainWindow::OnCommand(unsigned id) {
  AppHooks& hooks = Hooks();
  auto call = [](const std::function<void()>& f) {
    if (f) f();
  };
  const bool listOpen = hooks.cacheListOpen && hooks.cacheListOpen();
  switch (id) {
    case kCmdDestroy:
    case kCmdExit: close(); break;
    case kCmdInfo: ShowInformation(); break;
    case kCmdTracking:
    case kCmdProfile:
    case kCmdRoadbook:
    case kCmdGeoCaching:
    case kCmdSatellites:
    case kCmdNmea: SelectViewCommand(id, true); break;
    case kCmdNewCacheList:
      if (!listOpen) {
        call(hooks.newCacheList);
        break;
      }
      [[fallthrough]];
    case kCmdCloseCacheList:
      // The cache list asks "Do you like to close ...?" itself.
      if (listOpen) call(hooks.closeCacheList);
      break;
    case kCmdManager: call(hooks.toggleManager); break;
    case kCmdOptions: call(hooks.openSettings); break;
    case kCmdNewTour: {
      const int choice = chooseNewTour ? chooseNewTour(newTourPreset_) : RunNewTourDialog(newTourPreset_, this);
      if (choice != kNewTourCancelled) newTourPreset_ = choice;
      if (choice == kNewTourRecord) call(hooks.newCacheList);
      break;
    }
    case kCmdFullScreen: frame_.ShowMenuBar(false); break;
    case kCmdImport: call(hooks.importCommand); break;
    case kCmdExport: call(hooks.exportSelectedTour); break;
    case kCmdConvert: call(hooks.convertTourFile); break;
    case kCmdAddGeoCache:
      if (!listOpen) call(hooks.newCacheList);
      if (hooks.addPoi) hooks.addPoi(u"GeoCache");
      break;
    case kCmdNewPoi: call(hooks.newPoi); break;
    case kCmdRescan:
      call(hooks.rescan);
      call(hooks.scanSymbols);
      break;
    case kCmdHide:
      SetOrientation(frame_.words, startOrientation_, false);
      hide();
      break;
    case kCmdInputPanel: ToggleInputPanel(frame_); break;
    case kCmdGpsSettings: {
      if (GpsPort* port = CurrentGpsPort(); port != nullptr && port->HasData()) {
        // The dialog shows the receiver's static-navigation setting: ask
        // for it and give the answer up to 4 s to come back.
        WaitCursorScope wait;
        port->PollStaticNavigation();
        for (int i = 0; i < 40 && port->SirfMode(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      call(hooks.openGpsSettings);
      break;
    }
    case kCmdDim: DimButton(); break;
    case kCmdOpenFile: {
      FileDialogRequest request;
      request.kind = FileDialogRequest::Kind::Open;
      request.title = LoadString(40277);
      request.filter = LoadString(40276);
      request.folder = openFileFolder_;
      request.filterIndex = openFileFilter_;
      if (auto result = ShowFileDialog(request)) {
        openFileFilter_ = result->filterIndex;
        const std::size_t cut = result->path.find_last_of(u'\\');
        openFileFolder_ = cut == WString::npos ? WString() : result->path.substr(0, cut);
        if (hooks.importPath) hooks.importPath(result->path);
      }
      break;
    }
    case kCmdListPanel:
      if (auto* gc = static_cast<GeoCachingView*>(frame_.geoCachingView)) {
        gc->ToggleListPanel(!gc->ListPanelOpen(), true);
        gc->Invalidate(true);
      }
      break;
    case kCmdSplitVertical:
    case kCmdSplitHorizontal: {
      const std::uint32_t mine = id == kCmdSplitVertical ? kCfg1SplitVertical : kCfg1SplitHorizontal;
      const std::uint32_t other = id == kCmdSplitVertical ? kCfg1SplitHorizontal : kCfg1SplitVertical;
      frame_.words.SetBits(OptionWord::Cfg1, mine, !frame_.words.Has(OptionWord::Cfg1, mine));
      frame_.words.SetBits(OptionWord::Cfg1, other, false);
      UpdateSplitButtons();
      frame_.SelectView(kCmdTracking);
      break;
    }
    case kCmdDestinationGuide: {
      const bool on = !frame_.words.DestinationGuide();
      frame_.words.SetDestinationGuide(on);
      if (!on) call(hooks.clearDestinationText);
      break;
    }
    case kCmdEnterPosition: call(hooks.enterPosition); break;
    case kCmdTraining: {
      training_ = !training_;
      if (training_) {
        MessageBoxRequest note;
        note.text = u"Es wird alle 1000m ein Zeitstempel aufgezeichnet.";
        note.caption = u"Training";
        ShowMessage(note);
      }
      break;
    }
    default: break;  // commands without a handler here
  }
}

void MainWindow::OnDisplayReset() {
  frame_.LayoutViews();
  if (frame_.fullScreen) frame_.ShowMenuBar(false);
  frame_.InvalidateShownViews(true);
  startOrientation_ = CurrentOrientation();
  frame_.words.SetOrientation(startOrientation_);
}

void MainWindow::UpdateSplitButtons() {
  splitVerticalChecked_ = frame_.words.SplitVertical();
  splitHorizontalChecked_ = frame_.words.SplitHorizontal();
}

void MainWindow::AdjustMenus() {
  const AppHooks& hooks = Hooks();
  const bool listOpen = hooks.cacheListOpen && hooks.cacheListOpen();
  const bool rootBase = options_.settings == nullptr || options_.settings->rootText == u"\\";
  for (QMenu* menu : {viewMenu_, toolsMenu_, cacheMenu_}) {
    for (QAction* a : menu->actions()) {
      if (a->isSeparator()) continue;
      const unsigned id = a->data().toUInt();
      switch (id) {
        case kCmdTracking:
        case kCmdProfile:
        case 40027:
        case kCmdDestinationGuide:
        case kCmdEnterPosition:
        case 220:
        case 40232:
        case 40183: a->setVisible(false); break;
        case kCmdGpsSettings: a->setVisible(rootBase); break;
        case kCmdNewCacheList:
          a->setText(Text(listOpen ? 40253 : 40252, listOpen ? u"Close Cache list" : u"New Cache list"));
          a->setChecked(false);
          break;
        case kCmdAddGeoCache:
          a->setEnabled(listOpen);
          a->setChecked(false);
          break;
        case kCmdCloseCacheList: a->setEnabled(listOpen); break;
        case kCmdTraining: a->setChecked(training_); break;
        case kCmdDim: a->setChecked(frame_.backlightLevel == frame_.NormalLevel()); break;
        default:
          if (id >= kCmdTracking && id <= kCmdNmea)
            a->setChecked(id == frame_.currentView);
          else if (a->isCheckable())
            a->setChecked(false);
          break;
      }
    }
  }
}

void MainWindow::ShowInformation() {
  const int build = BuildNumber("Nov 16 2009", "08:00:35");
  const QSize screen = QGuiApplication::primaryScreen() != nullptr ? QGuiApplication::primaryScreen()->size()
                                                                    : size();
  const QString text = QStringLiteral("%1\nV1.2.2 Build %2\nPlatform: %3\nScreen: %4 x %5\n%6")
                           .arg(Text(1, u"Quillfer"))
                           .arg(build)
                           .arg(QSysInfo::prettyProductName())
                           .arg(screen.width())
                           .arg(screen.height())
                           .arg(ToQ(options_.installFolder));
  MessageBoxRequest box;
  box.text = FromQ(text);
  box.caption = options_.oemInfo;
  ShowMessage(box);
}

// --- keys and button actions ---

void MainWindow::RunButtonAction(int action) {
  switch (action) {
    case 7: frame_.ToggleMenuBar(); break;
    case 9: OnCommand(kCmdOptions); break;
    case 12: SelectViewCommand(kCmdRoadbook, false); break;
    case 13: OnCommand(kCmdManager); break;
    case 14:
      // With the bar shown, the Tools menu opens as if typed.
      frame_.ToggleMenuBar();
      if (frame_.menuBarShown) InjectKeys(windowHandle(), AltKeyStrokes(Qt::Key_T, QStringLiteral("t")));
      break;
    case 15: {
      QKeyEvent down(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
      QKeyEvent up(QEvent::KeyRelease, Qt::Key_Tab, Qt::NoModifier);
      QApplication::sendEvent(area_, &down);
      QApplication::sendEvent(area_, &up);
      break;
    }
    case 16: {
      std::uint32_t index = frame_.words.LastView() + 1;
      if (index >= 6) index = 2;
      SelectViewCommand(kCmdTracking + index, false);
      break;
    }
    default: break;
  }
}

void MainWindow::OnKeyDown(int vk) {
  if (frame_.dimmed) {
    // The key that woke the screen does nothing else.
    frame_.dimmed = false;
    return;
  }
  const int action = frame_.words.keyMap.Lookup(vk);
  if (action >= 0) {
    RunButtonAction(action);
    return;
  }
  const AppHooks& hooks = Hooks();
  const bool listOpen = hooks.cacheListOpen && hooks.cacheListOpen();
  switch (vk) {
    case kVkTab:
      for (int i = 0; i < frame_.ViewCount(); ++i) {
        View* v = frame_.ViewAt(i);
        if (v->window == area_ && frame_.IsViewShown(v)) v->OnKey(vk);
      }
      break;
    case '2': frame_.ToggleMenuBar(); break;
    case '0':
      if (hooks.cacheListRecording && hooks.cacheListRecording() && hooks.addTimeStamp) hooks.addTimeStamp();
      break;
    case '3':
    case 'P':
    case kVkEscape:
    case 196:
      if (listOpen && hooks.addPoi)
        hooks.addPoi(u"");
      else
        frame_.ToggleMenuBar();
      break;
    case '9': OnCommand(kCmdListPanel); break;
    case 195: frame_.ToggleMenuBar(); break;
    case 197: OnCommand(kCmdOptions); break;
    default: break;
  }
}

void MainWindow::keyPressEvent(QKeyEvent* e) {
  const int vk = VirtualKeyOf(e->key());
  if (vk == 0 || (e->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
    QWidget::keyPressEvent(e);
    return;
  }
  OnKeyDown(vk);
}

void MainWindow::keyReleaseEvent(QKeyEvent* e) {
  const int vk = VirtualKeyOf(e->key());
  if (vk == kVkTab || vk == kVkReturn) {
    for (int i = 0; i < frame_.ViewCount(); ++i) {
      View* v = frame_.ViewAt(i);
      if (v->window == area_ && frame_.IsViewShown(v)) v->OnKey(-vk);
    }
    return;
  }
  QWidget::keyReleaseEvent(e);
}

// --- timers and the dim button ---

void MainWindow::OnTimer(unsigned id) {
  switch (id) {
    case kTickTimerId: Tick(); break;
    case kDimTimerId: {
      QWidget* active = QApplication::activeWindow();
      if (active == this || (active != nullptr && isAncestorOf(active))) {
        frame_.SetBacklightLevel(frame_.DimmedLevel());
        Services().timers->KillTimer(kDimTimerId);
      }
      break;
    }
    case TouchLock::kUnlockTimerId: touchLock_.OnUnlockTimer(); break;
    case kDimPressTimerId:
      dimLongPress_ = true;
      Services().timers->KillTimer(kDimPressTimerId);
      break;
    case 200:
    case 201:
    case 202:
      if (Hooks().alarmTimer) Hooks().alarmTimer(static_cast<int>(id) - 200);
      break;
    default: break;
  }
}

void MainWindow::Tick() {
  frame_.userActivity = false;
  GpsPort* port = CurrentGpsPort();
  // A receiver silent for 16 s shows as no receiver: no satellites, no
  // speed (its "has data" stays, which auto-configuration relies on).
  const bool silent = ReceptionWatchdog().CountSilence();
  if (port == nullptr || !port->HasData() || silent) {
    GpsFix& fix = CurrentFix();
    fix.position.satsUsed = 0;
    fix.satellites.count = 0;
    fix.position.speed = 0;
    fix.smoothedSpeed = 0;  // the value the rows show
    OnMessage(WM_GPS_FIX, 0, 0);
  }
  OnWatchdogTimer();
}

void MainWindow::OnDimPressed() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  const int screenWidth = screen != nullptr ? screen->size().width() : width();
  if (screenWidth > 320 && !dimTiming_) {
    dimTiming_ = true;
    Services().timers->SetTimer(kDimPressTimerId, kDimPressMs);
  }
}

void MainWindow::DimButton() {
  if (dimLongPress_) {
    frame_.SetBacklightLevel(frame_.backlightLevel == 6 ? frame_.NormalLevel() : 6);
  } else if (!frame_.userActivity && frame_.backlightLevel != frame_.DimmedLevel()) {
    frame_.SetBacklightLevel(frame_.DimmedLevel());
  }
  frame_.userActivity = false;
  dimTiming_ = false;
  dimLongPress_ = false;
  Services().timers->KillTimer(kDimPressTimerId);
}

// --- the touch lock: input of every window of the program ---

bool MainWindow::eventFilter(QObject* watched, QEvent* e) {
  if (watched == client_ && e->type() == QEvent::Resize) {
    frame_.LayoutViews();
    frame_.InvalidateShownViews(true);
    return false;
  }
  if (!watched->isWindowType()) return false;
  InputKind kind;
  switch (e->type()) {
    case QEvent::KeyPress: kind = InputKind::KeyDown; break;
    case QEvent::KeyRelease: kind = InputKind::KeyUp; break;
    case QEvent::MouseMove: kind = InputKind::MouseMove; break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: kind = InputKind::ButtonDown; break;
    case QEvent::MouseButtonRelease: kind = InputKind::ButtonUp; break;
    case QEvent::Wheel: kind = InputKind::Scroll; break;
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd: return touchLock_.Locked();
    default: return false;
  }
  auto* window = static_cast<QWindow*>(watched);
  QPoint at;
  QSize area = window->size();
  if (auto* mouse = dynamic_cast<QMouseEvent*>(e)) at = mouse->position().toPoint();
  if (window == windowHandle()) {
    // The corners are those of the client area above the menu bar.
    at = client_->mapFrom(this, at);
    area = client_->size();
  }
  return touchLock_.Filter(kind, at.x(), at.y(), area.width(), area.height());
}

// --- shutdown ---

void MainWindow::closeEvent(QCloseEvent* e) {
  Shutdown();
  e->accept();
  QCoreApplication::quit();
}

void MainWindow::Shutdown() {
  if (shutdownDone_) return;
  shutdownDone_ = true;
  if (!options_.startupFinished) return;
  Services().timers->KillTimer(kTickTimerId);
  if (options_.settings != nullptr) options_.settings->SaveAll(true);
  if (Hooks().saveCacheListAtExit) Hooks().saveCacheListAtExit();
  CloseCurrentGpsPort();
  JoinReopenThreads();
  // No reopening may start a port after this.
  CloseCurrentGpsPort();
}

}  // namespace qf
