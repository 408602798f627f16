/*
 * Runs the main window: it builds the view area, info rows, menu bar and notice, and turns keys,
 * commands, timers and posted messages into calls on the frame, the views and the program's hooks.
 * Keys pass from the child widgets through keyPressEvent to OnKeyDown, which may go on to
 * OnCommand. Receiver news arrives in OnMessage, where a position update also lets the views start
 * painting. The frame holds the views and option words that these paths share. Closing goes
 * through Shutdown, which saves before it closes the receiver port.
 */
#include "app/MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QFontMetrics>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPolygon>
#include <QScreen>
#include <QStyle>
#include <QShortcut>
#include <QSysInfo>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "app/AppHooks.h"
#include "app/DisplayControl.h"
#include "app/NewTourDialog.h"
#include "app/ProgramWiring.h"
#include "app/QtKeyInjection.h"
#include "app/QtMainMenuBar.h"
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
#include "pois/CacheList.h"
#include "pois/Manager.h"
#include "pois/PoiEditing.h"
#include "pois/ProximityAlarm.h"
#include "settings/Settings.h"
#include "settings/ViewSettingsDialog.h"
#include "settings/ViewSheet.h"
#include "views/GeoCachingView.h"
#include "views/InfoView.h"
#include "views/NavigationView.h"
#include "views/NmeaView.h"
#include "views/ProfileView.h"
#include "views/SatelliteView.h"
#include "views/TrackingView.h"

namespace qf {

namespace {

// A string-table text, or the given one where the table has none.
QString Text(unsigned id, const char16_t* fallback) {
  const WString s = LoadString(id);
  return s.empty() ? ToQ(fallback) : ToQ(s);
}

// A string-table text as the program's text type.
WString TextOr(unsigned id, const char16_t* fallback) {
  WString s = LoadString(id);
  return s.empty() ? WString(fallback) : s;
}

// The result has exclusive right and bottom edges. They are computed from width and height because
// QRect::right() and bottom() lie one pixel inside: a rectangle at 0 that is 240 wide gives 240
// here, not 239.
ViewRect ToViewRect(const QRect& r) { return ViewRect{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }

constexpr int kVkTab = 9;
constexpr int kVkReturn = 13;
constexpr int kVkEscape = 27;

}  // namespace

// Takes dates and times in the form of __DATE__ and __TIME__. Each month counts as 31 days of 24
// hours (744), so within one year a later hour gives a larger number; the year itself is not
// counted. "Nov 16 2009" with "08:00:35" gives 10 * 744 + 16 * 24 + 8 = 7832. A null pointer, a
// short date, an unknown month or a missing number gives -1.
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

// At scale 1, a 1920 x 1080 desktop with a 30-pixel title bar gives the height min(1050, 640) =
// 640 and the width 480. A screen no larger than 240 x 320, or an unknown (empty) one, gets
// exactly the handheld size. The height does not fall below 160 * scale.
QSize DefaultWindowSize(int scale, QSize available, int titleBar) {
  const QSize handheld(240 * scale, 320 * scale);
  if (available.isEmpty() || (available.width() <= handheld.width() && available.height() <= handheld.height()))
    return handheld;
  const int height = std::max(std::min(available.height() - titleBar, 2 * handheld.height()), 160 * scale);
  // 3:4, but never narrower than the handheld: its rows need that width.
  const int width = std::min(std::max(height * 3 / 4, handheld.width()), available.width());
  return QSize(width, height);
}

// Shrinks the client by what the frame exceeds the screen, then shifts it. A 240 x 320 client
// under a 20-pixel title bar makes a frame 340 high; on a 240 x 320 screen the client becomes 300
// high and the frame fits exactly. Where the frame already fits, the size stays and only the
// position may move.
QRect FittedClientGeometry(QRect frame, QRect client, QRect available) {
  if (frame == client || available.isEmpty()) return client;
  const int width = std::max(1, client.width() - std::max(0, frame.width() - available.width()));
  const int height = std::max(1, client.height() - std::max(0, frame.height() - available.height()));
  const QSize fitted(frame.width() - client.width() + width, frame.height() - client.height() + height);
  // The frame's top-left corner moved so that the fitted frame lies inside.
  const int left =
      std::max(available.left(), std::min(frame.left(), available.left() + available.width() - fitted.width()));
  const int top =
      std::max(available.top(), std::min(frame.top(), available.top() + available.height() - fitted.height()));
  return QRect(client.topLeft() + QPoint(left - frame.left(), top - frame.top()), QSize(width, height));
}

// Maps Qt's key codes to the numbers that the key map, OnKeyDown and the views work with. Digits
// and letters become their character codes, so Key_P gives 80 ('P'). 0 means there is no
// equivalent, and the key handlers then leave the event to Qt. Key_Equal counts as plus, so plus
// works without Shift where both share a key.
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
    case Qt::Key_Plus:
    case Qt::Key_Equal: return kVkAdd;
    case Qt::Key_Minus: return kVkSubtract;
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
    // Until the first position update only the white background shows; EndInitialising then asks
    // for a repaint.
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
    // A plain widget takes no focus by default. With it the area receives the key presses and
    // releases that it hands to the main window.
    setFocusPolicy(Qt::StrongFocus);
  }

 protected:
  void paintEvent(QPaintEvent* e) override {
    if (main_->initialising_) return;
    AppFrame& frame = main_->frame_;
    QPainter painter(this);
    frame.PaintViews(this, &painter, ToViewRect(e->rect()));
    // Ended before the message below, which runs a whole position update and its hook: no painter
    // is then open on the area.
    painter.end();
    // Without the geocaching view nothing else keeps the info rows fresh.
    if (!frame.IsViewShown(frame.geoCachingView) && !frame.words.SplitHorizontal() && !frame.words.SplitVertical())
      main_->OnMessage(WM_GPS_FIX, 0, 0);
  }
  void keyPressEvent(QKeyEvent* e) override { main_->keyPressEvent(e); }
  void keyReleaseEvent(QKeyEvent* e) override { main_->keyReleaseEvent(e); }
  // Tab is the views' key (the NMEA view freezes while it is held), not a
  // move to the next control.
  bool focusNextPrevChild(bool) override { return false; }
  void mousePressEvent(QMouseEvent* e) override { tap_ = e->position().toPoint(); }
  // The views act on the release, not on the press. A double click brings two releases, so both of
  // its taps arrive here as well. The position is in the area's coordinates, and hidden views are
  // passed over.
  void mouseReleaseEvent(QMouseEvent* e) override {
    AppFrame& frame = main_->frame_;
    const QPoint p = e->position().toPoint();
    for (View* view : {frame.geoCachingView, frame.trackingView})
      if (view != nullptr && frame.IsViewShown(view)) view->OnTap(p.x(), p.y());
  }
  void mouseDoubleClickEvent(QMouseEvent* e) override {
    AppFrame& frame = main_->frame_;
    const QPoint p = e->position().toPoint();
    auto* gc = static_cast<GeoCachingView*>(frame.geoCachingView);
    if (gc != nullptr && frame.IsViewShown(gc) && gc->HitButton(p.x(), p.y())) return;
    // Quick taps on the zoom buttons zoom twice, they do not hide the menu bar.
    auto* tracking = static_cast<TrackingView*>(frame.trackingView);
    if (tracking != nullptr && frame.IsViewShown(tracking) &&
        (tracking->ZoomInButton().Contains(p.x(), p.y()) || tracking->ZoomOutButton().Contains(p.x(), p.y())))
      return;
    frame.ToggleMenuBar();
  }

 private:
  MainWindow* main_;
  QPoint tap_;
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
  notice_ = new QLabel(client_);
  notice_->setObjectName(QStringLiteral("Notice"));
  notice_->setWordWrap(true);
  notice_->setAutoFillBackground(true);
  notice_->setMargin(3 * frame_.scale);
  {
    QPalette np = notice_->palette();
    np.setColor(QPalette::Window, QColor(255, 244, 180));
    np.setColor(QPalette::WindowText, Qt::black);
    notice_->setPalette(np);
    QFont nf = notice_->font();
    nf.setPixelSize(11 * frame_.scale);
    notice_->setFont(nf);
  }
  notice_->hide();
  // One handler serves both filters: client_ reports its size changes, and qApp shows it the input
  // of all the program's windows, dialogs included, for the touch lock.
  client_->installEventFilter(this);
  qApp->installEventFilter(this);

  positionUpdate_ = std::make_unique<PositionUpdate>(*this, frame_.words);

  // The command number is copied because the lambda outlives the loop variable. The window context
  // keeps an accelerator from firing while a dialog is the active window.
  for (const Accelerator& a : MainAccelerators()) {
    auto* shortcut = new QShortcut(a.keys, this);
    shortcut->setContext(Qt::WindowShortcut);
    const unsigned command = a.command;
    connect(shortcut, &QShortcut::activated, this, [this, command] { OnCommand(command); });
  }

  const QScreen* screen = QGuiApplication::primaryScreen();
  resize(DefaultWindowSize(frame_.scale, screen != nullptr ? screen->availableGeometry().size() : QSize()));
  // The views come after the child windows they draw into and after the menu bar, whose list
  // button one of their callbacks uses. The remembered view can be selected only once the views
  // are registered.
  CreateViews();
  SelectRemembered();
  Services().timers->SetTimer(kTickTimerId, kTickMs);
}

MainWindow::~MainWindow() {
  // The filter sees events of the whole program and uses this window's members, so it is taken out
  // before anything is torn down.
  qApp->removeEventFilter(this);
  // The views draw into this window's children: they go first.
  frame_.SetWindows(nullptr);
  frame_.DeleteViews();
}

void MainWindow::CreateMenuBar() {
  menuBar_ = new MainMenuBar(
      frame_, [this](unsigned id) { OnCommand(id); }, this);
  // Texts, check marks and enabled states are worked out afresh each time one of the menus opens,
  // so code that changes a state need not update the menus itself.
  for (QMenu* menu : {menuBar_->ViewMenu(), menuBar_->ToolsMenu(), menuBar_->CacheMenu()})
    connect(menu, &QMenu::aboutToShow, this, [this] { AdjustMenus(); });
  dimButton_ = menuBar_->DimButton();
  listButton_ = menuBar_->ListButton();
  // Pressed starts the timing of a long press. Clicked comes with the release and runs the
  // command, which then looks whether the time was reached, so a long press also takes effect only
  // on release.
  connect(dimButton_, &QToolButton::pressed, this, [this] { OnDimPressed(); });
  connect(dimButton_, &QToolButton::clicked, this, [this] { OnCommand(kCmdDim); });
}

void MainWindow::CreateViews() {
  // Registration order: info, NMEA, satellites, navigation, geocaching.
  frame_.infoView = new InfoView(info_);
  auto* nmea = new NmeaView(area_);
  frame_.nmeaView = nmea;
  frame_.satelliteView = new SatelliteView(area_);
  auto* roadbook = new NavigationView(area_, frame_.words);
  roadbook->scale = frame_.scale;
  roadbook->onRowTap = [this](const WaypointEntry& entry) { EditStoredPoint(this, entry.ref); };
  roadbook->onToggleFullScreen = [this] { frame_.ToggleMenuBar(); };
  // A header drag is kept for the next start.
  roadbook->onColumnsChanged = [this](const std::vector<ListColumn>& columns) {
    if (options_.settings != nullptr) options_.settings->SaveColumns(columns);
  };
  roadbook->onLeaveFullScreen = [this] {
    if (frame_.fullScreen) frame_.ShowMenuBar(true);
  };
  frame_.navigationView = roadbook;
  frame_.geoCachingView = new GeoCachingView(area_);
  frame_.RegisterView(frame_.infoView);
  frame_.RegisterView(frame_.nmeaView);
  frame_.RegisterView(frame_.satelliteView);
  frame_.RegisterView(frame_.navigationView);
  frame_.RegisterView(frame_.geoCachingView);
  CreatePlotViews();
  // Scrolling is user activity: the light comes back unless the touch lock holds it.
  nmea->onScrolled = [this] {
    if (!frame_.words.LockTouchWhileDimmed() && frame_.backlightLevel != frame_.NormalLevel())
      frame_.SetBacklightLevel(frame_.NormalLevel());
  };
  auto* gc = static_cast<GeoCachingView*>(frame_.geoCachingView);
  gc->onListPanelChanged = [this](bool open) {
    // Keeps the button's pressed look in step with the panel, whichever way the panel was opened
    // or closed.
    if (listButton_ != nullptr) listButton_->setDown(open);
  };
  // A tap on the name: the description of the point the roadbook follows.
  gc->onNameTap = [this, roadbook] {
    const WaypointEntry* entry = roadbook->SelectedEntry();
    if (entry == nullptr) return false;
    // Copied so that the description dialog does not depend on the roadbook's own entry while it
    // is open. With no selected entry the tap is answered with false.
    const PointRef ref = entry->ref;
    EditStoredPoint(this, ref);
    return true;
  };
}

// The tracking and profile views show the open cache list's track, or
// else the destination's; a tap on a plotted point offers its description
// and going there.
void MainWindow::CreatePlotViews() {
  auto trackTour = [] {
    // Looked up at each call, so the plots follow a change of list or destination. With neither an
    // open list nor a destination, the manager's selected tour serves.
    if (Tour* open = ActiveCacheListTour()) return open;
    const Manager& manager = Manager::Instance();
    return manager.destinationTour != nullptr ? manager.destinationTour : manager.selectedTour;
  };
  auto* tracking = new TrackingView(area_);
  tracking->scale = frame_.scale;
  tracking->trackTour = trackTour;
  tracking->onPointTap = [this](const ScenePoint& point) { OfferPlottedPoint(point); };
  auto* profile = new ProfileView(area_);
  profile->scale = frame_.scale;
  profile->trackTour = trackTour;
  frame_.trackingView = tracking;
  frame_.profileView = profile;
  frame_.RegisterView(frame_.trackingView);
  frame_.RegisterView(frame_.profileView);
}

// The style draws the menu's title in the width its items need, cutting a
// longer point name at the menu's edge. The menu widens for the whole name
// up to the window's width (on the handheld the whole screen); a name
// longer still loses its end behind an ellipsis. The whole name stays the
// title's tool tip.
void MainWindow::FitMenuTitle(QMenu& menu, QAction& title) const {
  const QString name = title.text();
  title.setToolTip(name);
  // With 240 pixels of room, 40 of overhead and a name 300 wide, the text is elided to 200 and the
  // menu made 240 wide. With a name 100 wide the menu needs 140 and grows only if its items have
  // not already made it wider.
  int room = width();
  if (const QScreen* s = screen()) room = std::min(room, s->availableGeometry().width());
  const QStyle* style = menu.style();
  const int frame = 2 * (style->pixelMetric(QStyle::PM_MenuPanelWidth, nullptr, &menu) +
                         style->pixelMetric(QStyle::PM_MenuHMargin, nullptr, &menu));
  const QFontMetrics metrics(menu.font());
  // Room either side of the text, as wide as a few letters.
  const int margin = metrics.horizontalAdvance(QStringLiteral("xx"));
  const int overhead = frame + 2 * margin;
  if (metrics.horizontalAdvance(name) + overhead > room)
    title.setText(metrics.elidedText(name, Qt::ElideRight, room - overhead));
  const int wanted = std::min(room, metrics.horizontalAdvance(title.text()) + overhead);
  if (wanted > menu.sizeHint().width()) menu.setMinimumWidth(wanted);
}

void MainWindow::OfferPlottedPoint(const ScenePoint& point) {
  QMenu menu(this);
  menu.setObjectName(QStringLiteral("PlottedPointMenu"));
  QAction* title = nullptr;
  // A point without a name gets no heading, and title stays null.
  if (!point.ref.name.empty()) title = menu.addSection(ToQ(point.ref.name));
  QAction* describe = menu.addAction(Text(40218, u"Description"));
  QAction* go = menu.addAction(Text(40149, u"Set Destination"));
  // Done after the entries are added, because the fitting compares with the width the complete
  // menu asks for.
  if (title != nullptr) FitMenuTitle(menu, *title);
  // exec answers null when the menu is dismissed; that matches neither action, and nothing
  // happens.
  QAction* chosen = menu.exec(QCursor::pos());
  if (chosen == describe) {
    EditStoredPoint(this, point.ref);
  } else if (chosen == go) {
    GoToPoint(point);
  }
}

// The point becomes the destination, chosen by hand: the guide keeps it
// instead of moving on to the list's next waypoint.
void MainWindow::GoToPoint(const ScenePoint& point) {
  Manager& manager = Manager::Instance();
  // The texts are written after this call, so whatever it leaves in them is replaced by the
  // point's name. A point without a name gets string 41502 instead.
  manager.SetDestination(point.point, point.ref.tour, false);
  if (auto* gc = static_cast<GeoCachingView*>(frame_.geoCachingView)) gc->ToggleListPanel(true, false);
  const WString label = point.ref.name.empty() ? LoadString(41502) : point.ref.name;
  manager.destinationText[0] = label;
  manager.destinationText[1] = label;
  frame_.words.SetDestinationGuide(true);
  frame_.InvalidateShownViews(true);
}

void MainWindow::SelectRemembered() {
  // The stored number is the view command less kCmdTracking, as SelectViewCommand writes it: 0 is
  // the tracking view and 5 the last of the six. A larger number selects nothing and leaves the
  // frame's choice as it is.
  const std::uint32_t index = frame_.words.LastView();
  unsigned command = 0;
  if (index <= 5) command = kCmdTracking + index;
  if (command == 0) return;
  frame_.SelectView(command);
}

// --- FrameWindows ---

ViewRect MainWindow::MainClientRect() const { return ViewRect{0, 0, client_->width(), client_->height()}; }
QWidget* MainWindow::InfoWindow() const { return info_; }
QWidget* MainWindow::ViewArea() const { return area_; }

void MainWindow::ShowInfoWindow(bool show) {
  info_->setVisible(show);
  // The info rows lie over the view area, both being children of client_, so they must be on top
  // to be seen.
  if (show) info_->raise();
}

void MainWindow::ShowMenuBar(bool show) {
  menuBar_->setVisible(show);
  // The hint is given once in the window's lifetime, however often the bar is hidden again.
  if (!show && !menuBarHintGiven_) {
    // Without the bar nothing on the screen says how to get it back.
    menuBarHintGiven_ = true;
    ShowNotice(Text(kMenuBarHiddenHint,
                    u"Menu bar hidden. To show it again, press 2 or Escape, or double-tap the "
                    u"screen."));
  }
}

void MainWindow::ShowNotice(const QString& text) {
  DebugPrint("notice: %s", text.toUtf8().constData());
  notice_->setText(text);
  // Shown before it is placed, because PlaceNotice passes over a hidden label.
  notice_->show();
  PlaceNotice();
  notice_->raise();
  Services().timers->SetTimer(kNoticeTimerId, kNoticeMs);
}

QWidget* MainWindow::Notice() const { return notice_; }

void MainWindow::PlaceNotice() {
  if (notice_ == nullptr || !notice_->isVisible()) return;
  const int w = client_->width();
  // The height the wrapped text needs at the full width, limited to the client area so that the
  // notice does not start above its top edge.
  const int h = std::min(notice_->heightForWidth(w), client_->height());
  notice_->setGeometry(0, client_->height() - h, w, h);
}

QWidget* MainWindow::MenuBarWidget() const { return menuBar_; }
QMenu* MainWindow::ViewMenu() const { return menuBar_->ViewMenu(); }
QMenu* MainWindow::CacheMenu() const { return menuBar_->CacheMenu(); }

void MainWindow::BacklightLevelChanged() {
  if (dimButton_ != nullptr) dimButton_->update();
}

// --- PositionUpdateHost ---

void MainWindow::InvalidateGeoCachingView() { frame_.InvalidateView(frame_.geoCachingView, false); }
void MainWindow::InvalidatePlotViews() {
  frame_.InvalidateView(frame_.trackingView, false);
  frame_.InvalidateView(frame_.profileView, false);
}
void MainWindow::InvalidateInfoView() { frame_.InvalidateView(frame_.infoView, false); }

void MainWindow::EndInitialising() {
  // Later calls do nothing, so each position update may call this. Without a receiver Tick sends
  // WM_GPS_FIX itself, so the views appear then too.
  if (!initialising_) return;
  initialising_ = false;
  frame_.InvalidateShownViews(true);
}

RoadbookFollower* MainWindow::Roadbook() { return static_cast<NavigationView*>(frame_.navigationView); }

bool MainWindow::GeoCachingListPanelOpen() const {
  auto* gc = static_cast<GeoCachingView*>(frame_.geoCachingView);
  return gc != nullptr && gc->ListPanelOpen();
}

// --- messages ---

bool MainWindow::event(QEvent* e) {
  // Posted messages end here and do not reach QWidget. The window events below are only looked at
  // and still go on to the base class.
  if (e->type() == PostedMessageEvent::Type()) {
    auto* m = static_cast<PostedMessageEvent*>(e);
    OnMessage(m->message, m->wParam, m->lParam);
    return true;
  }
  if (e->type() == QEvent::Move || e->type() == QEvent::Resize || e->type() == QEvent::Show) FitFrameToScreen();
  return QWidget::event(e);
}

// The first size leaves the window manager's frame out: on a handheld-sized
// screen the title bar would push the menu bar off the foot. Fitted once
// the frame is known and again when it changes; the user's own sizes later
// are left alone.
void MainWindow::FitFrameToScreen() {
  if (!isVisible() || isFullScreen() || isMaximized() || windowHandle() == nullptr) return;
  const QMargins margins = windowHandle()->frameMargins();
  // Null margins mean that the frame is not known yet; a later move, resize or show event tries
  // again.
  if (margins.isNull() || margins == fittedFrame_) return;
  // Noted before setGeometry, whose own move and resize events come back into this function. The
  // equal margins then end it, and a size the user chooses later is not corrected.
  fittedFrame_ = margins;
  const QScreen* screen = windowHandle()->screen();
  if (screen == nullptr) return;
  const QRect fitted = FittedClientGeometry(frameGeometry(), geometry(), screen->availableGeometry());
  if (fitted == geometry()) return;
  setGeometry(fitted);
}

void MainWindow::OnMessage(std::uint32_t message, std::uintptr_t, std::intptr_t) {
  switch (message) {
    case WM_GPS_FIX:
      ++positionUpdates_;
      // The update comes first, so that the views which EndInitialising releases for painting, and
      // the hook after them, already find the new position.
      positionUpdate_->OnPositionUpdate();
      EndInitialising();
      // The fix type and the DOP values come with the fix.
      frame_.InvalidateView(frame_.satelliteView, false);
      if (Hooks().afterPositionUpdate) Hooks().afterPositionUpdate();
      break;
    case WM_TOUR_IMPORTED:
      if (Hooks().toursImported) Hooks().toursImported();
      break;
    case WM_GPS_SATS:
      // The port's fix is copied into the shared one before the repaint, which would otherwise
      // show the satellites of the time before.
      if (GpsPort* port = CurrentGpsPort()) port->CopyFix(CurrentFix());
      frame_.InvalidateView(frame_.satelliteView, false);
      break;
    case WM_GPS_NMEA: frame_.InvalidateView(frame_.nmeaView, false); break;
    default: break;
  }
}

void MainWindow::OnCopyData(std::uint32_t identifier, const std::vector<std::uint8_t>& bytes) {
  if (identifier != kCopyDataImport) return;
  OpenCommandLine(HandOverText(bytes));
}

void MainWindow::OpenCommandLine(WString path) {
  // A start without a file means "show me the navigator".
  if (isMinimized()) setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
  show();
  raise();
  activateWindow();
  if (path.empty()) return;
  DebugPrint("MainWindow: asked to open \"%s\"", ToUtf8(path).c_str());
  // A leading slash marks a host path; device paths start with a backslash and skip this test. The
  // error_code form of exists does not throw, so a path that cannot be examined is reported as not
  // found too.
  if (path.front() == u'/') {
    std::error_code error;
    if (!std::filesystem::exists(std::filesystem::path(ToUtf8(path)), error)) {
      MessageBoxRequest box;
      box.text = FormatText(TextOr(kFileNotFoundText, u"The file %s could not be found."), {path});
      box.caption = TextOr(40133, u"Error");
      box.icon = MessageIcon::Error;
      DebugPrint("MainWindow: %s", ToUtf8(box.text).c_str());
      ShowMessage(box);
      return;
    }
    // Host paths come from the command line; the program works on device paths.
    if (Services().files != nullptr) path = Services().files->ToDevicePath(ToUtf8(path));
  }
  // One hook takes the path: handOver if it is set, otherwise importPath. onHandOver is told in
  // either case.
  if (Hooks().handOver)
    Hooks().handOver(path);
  else if (Hooks().importPath)
    Hooks().importPath(path);
  if (onHandOver) onHandOver(path);
}

// --- commands ---

void MainWindow::SelectViewCommand(unsigned command, bool fromMenu) {
  // fromMenu is false for the hardware buttons: paging through the views with them remembers the
  // view but leaves the destination guide as it is.
  frame_.SelectView(command);
  frame_.words.SetLastView(command - kCmdTracking);
  if (fromMenu && command == kCmdGeoCaching) frame_.words.SetDestinationGuide(true);
}

void MainWindow::OnCommand(unsigned id) {
  // While the GPS settings wait for the receiver, nothing else starts.
  if (WaitingForReceiver()) return;
  AppHooks& hooks = Hooks();
  auto call = [](const std::function<void()>& f) {
    if (f) f();
  };
  // Read once before the switch, so the cases below judge by the state at the time of the command,
  // even after a hook has changed it.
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
      // One menu entry serves both ways: with a list open it falls through to closing, which
      // matches the text AdjustMenus gives it.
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
      // The choice becomes the preset for the next time; a cancelled dialog keeps the earlier one.
      if (choice != kNewTourCancelled) newTourPreset_ = choice;
      if (choice == kNewTourRecord) call(hooks.newCacheList);
      break;
    }
    case kCmdFullScreen: frame_.ShowMenuBar(false); break;
    case kCmdImport: call(hooks.importCommand); break;
    case kCmdExport: call(hooks.exportSelectedTour); break;
    case kCmdConvert: call(hooks.convertTourFile); break;
    case kCmdAddGeoCache:
      // The list is opened first, so that the new point has one to go into.
      if (!listOpen) call(hooks.newCacheList);
      if (hooks.addPoi) hooks.addPoi(u"GeoCache");
      break;
    case kCmdNewPoi: call(hooks.newPoi); break;
    case kCmdRescan:
      call(hooks.rescan);
      call(hooks.scanSymbols);
      break;
    case kCmdHide:
      // Gives the device back the orientation noted in startOrientation_ before the window
      // disappears.
      SetOrientation(frame_.words, startOrientation_, false);
      hide();
      break;
    case kCmdInputPanel: ToggleInputPanel(frame_); break;
    case kCmdNetwork: RunNetworkDialog(networkTarget_, this); break;
    case kCmdGpsSettings: {
      if (GpsPort* port = CurrentGpsPort(); port != nullptr && port->HasData()) {
        // The dialog shows the receiver's static-navigation setting: ask
        // for it and give the answer up to 4 s to come back, in timer steps
        // so that the window keeps painting.
        port->PollStaticNavigation();
        // This way out opens no dialog yet: the timer counts the steps down, and
        // EndGpsSettingsWait opens it. In any other mode there is no wait and the dialog opens at
        // once.
        if (port->SirfMode()) {
          gpsSettingsWaitCursor_ = std::make_unique<WaitCursorScope>();
          gpsSettingsWaitSteps_ = kGpsSettingsWaitSteps;
          Services().timers->SetTimer(kGpsSettingsWaitTimerId, kGpsSettingsWaitMs);
          break;
        }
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
        // "\Storage Card\Tours\a.gpx" leaves "\Storage Card\Tours" for the next opening; a file
        // directly in the root leaves an empty folder. Cancel changes neither the folder nor the
        // file type.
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
      // The chosen split is toggled and the other always cleared, so at most one is on. Choosing
      // the active split again turns both off.
      const std::uint32_t mine = id == kCmdSplitVertical ? kCfg1SplitVertical : kCfg1SplitHorizontal;
      const std::uint32_t other = id == kCmdSplitVertical ? kCfg1SplitHorizontal : kCfg1SplitVertical;
      frame_.words.SetBits(OptionWord::Cfg1, mine, !frame_.words.Has(OptionWord::Cfg1, mine));
      frame_.words.SetBits(OptionWord::Cfg1, other, false);
      UpdateSplitButtons();
      // Calls the frame directly, not SelectViewCommand, so the remembered last view is not
      // changed by a split.
      frame_.SelectView(kCmdTracking);
      break;
    }
    case kCmdDestinationGuide: {
      const bool on = !frame_.words.DestinationGuide();
      frame_.words.SetDestinationGuide(on);
      // Switching the guide off also drops the destination text; switching it on leaves the text
      // alone.
      if (!on) call(hooks.clearDestinationText);
      break;
    }
    case kCmdEnterPosition: call(hooks.enterPosition); break;
    case kCmdLogVisit: call(hooks.logVisit); break;
    case kCmdTraining: {
      training_ = !training_;
      // The note appears only when training is switched on. The flag itself shows as the check
      // mark AdjustMenus sets.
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
  // The orientation now in force becomes the one that Hide restores, and the options are brought
  // in line with it.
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
  for (QMenu* menu : {menuBar_->ViewMenu(), menuBar_->ToolsMenu(), menuBar_->CacheMenu()}) {
    for (QAction* a : menu->actions()) {
      if (a->isSeparator()) continue;
      // An action without a command number reads as 0 and reaches the default case, which leaves
      // it as it is.
      const unsigned id = a->data().toUInt();
      switch (id) {
        case kCmdCtrlGAccelerator:
        case kCmdDestinationGuide:
        case kCmdEnterPosition:
        case kCmdRemovedItem220:
        case kCmdRemovedItem40232:
        case kCmdRemovedItem40183: a->setVisible(false); break;
        case kCmdGpsSettings: a->setVisible(rootBase); break;
        case kCmdNewCacheList:
          // The command number stays the same under both texts; OnCommand tells the two meanings
          // apart by the same question about the open list.
          a->setText(Text(listOpen ? 40253 : 40252, listOpen ? u"Close Cache list" : u"New Cache list"));
          break;
        case kCmdAddGeoCache: a->setEnabled(listOpen); break;
        case kCmdCloseCacheList: a->setEnabled(listOpen); break;
        case kCmdTraining: a->setChecked(training_); break;
        case kCmdDim: a->setChecked(frame_.backlightLevel == frame_.NormalLevel()); break;
        default:
          if (id >= kCmdTracking && id <= kCmdNmea) a->setChecked(id == frame_.currentView);
          break;
      }
    }
  }
}

void MainWindow::ShowInformation() {
  // The stamp is fixed, so the build shown is 7832 whenever the program is compiled.
  const int build = BuildNumber("Nov 16 2009", "08:00:35");
  const QSize screen = QGuiApplication::primaryScreen() != nullptr ? QGuiApplication::primaryScreen()->size() : size();
  // Chained arg calls also search text already inserted. The folder comes last, so a percent sign
  // with a digit in its name is not taken for a place to fill.
  QString text = QStringLiteral("%1\nV1.2.2 Build %2\nPlatform: %3\nScreen: %4 x %5\n%6")
                     .arg(Text(1, u"Quillfer"))
                     .arg(build)
                     .arg(QSysInfo::prettyProductName())
                     .arg(screen.width())
                     .arg(screen.height())
                     .arg(ToQ(options_.installFolder));
  // The fixed lines above are the handheld's; this program's own version
  // and where its data lie on this computer follow.
  if (!options_.programVersion.empty()) text += QStringLiteral("\nQuillfer %1").arg(ToQ(options_.programVersion));
  if (!options_.dataFolder.empty())
    text += QStringLiteral("\n%1 %2").arg(Text(kDataFolderLabel, u"Data:"), ToQ(options_.dataFolder));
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
      // The bar was just toggled: if it was showing, it is hidden now and no menu opens.
      if (frame_.menuBarShown) {
        // The menu's access key as the current language spells it.
        const QChar letter = menuBar_->ToolsAccessLetter();
        // The letter E gives Qt::Key_A + 4, which is Qt::Key_E; a letter outside A to Z falls back
        // to T.
        const int key = letter >= u'A' && letter <= u'Z' ? Qt::Key_A + (letter.unicode() - u'A') : Qt::Key_T;
        InjectKeys(windowHandle(), AltKeyStrokes(key, QString(letter.toLower())));
      }
      break;
    case 15: {
      // Press and release go as a pair, because the views are told of both and one of them stays
      // frozen while Tab is held. Sent straight to the widget, they are not judged by the touch
      // lock, which looks at window events.
      QKeyEvent down(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
      QKeyEvent up(QEvent::KeyRelease, Qt::Key_Tab, Qt::NoModifier);
      QApplication::sendEvent(area_, &down);
      QApplication::sendEvent(area_, &up);
      break;
    }
    case 16: {
      // From the last view, 5, the next number 6 wraps to 0. A stored number beyond the range
      // starts again at 0 as well.
      std::uint32_t index = frame_.words.LastView() + 1;
      if (index >= 6) index = 0;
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
  // The user's key map comes before the fixed keys below: a mapped key runs its action and nothing
  // else. A negative answer means the key is not mapped.
  const int action = frame_.words.keyMap.Lookup(vk);
  if (action >= 0) {
    RunButtonAction(action);
    return;
  }
  const AppHooks& hooks = Hooks();
  const bool listOpen = hooks.cacheListOpen && hooks.cacheListOpen();
  switch (vk) {
    case kVkTab:
      // All shown views in the view area get the key, since a split can show more than one; views
      // in the info window are left out.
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
      // With a cache list open these keys add a point, with no type named; otherwise they toggle
      // the menu bar.
      if (listOpen && hooks.addPoi)
        hooks.addPoi(u"");
      else
        frame_.ToggleMenuBar();
      break;
    case '9': OnCommand(kCmdListPanel); break;
    case 195: frame_.ToggleMenuBar(); break;
    case 197: OnCommand(kCmdOptions); break;
    default:
      // The roadbook list moves its cursor with the arrows; the tracking
      // view zooms with them.
      for (View* view : {frame_.navigationView, frame_.trackingView})
        if (view != nullptr && frame_.IsViewShown(view)) view->OnKey(vk);
      break;
  }
}

void MainWindow::keyPressEvent(QKeyEvent* e) {
  const int vk = VirtualKeyOf(e->key());
  // Combinations with Ctrl or Alt stay with Qt, so that Ctrl+P, for example, does not act as a
  // plain P.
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
      // A release is told to the views as the negative key number: -9 for Tab, -13 for Enter.
      // Other releases go to Qt.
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
      // Null while another program's window is active; then neither test below holds and the light
      // stays as it is.
      QWidget* active = QApplication::activeWindow();
      // Of the dialogs over the window only the "View" sheet on its
      // presentation page lets the light dim: the user sees the screen
      // there; every other dialog keeps it until it is closed.
      bool owned = false;  // a window of this one's (isAncestorOf stops at windows)
      for (const QWidget* w = active; w != nullptr && !owned; w = w->parentWidget()) owned = w == this;
      bool dims = active == this;
      if (!dims && owned) {
        const auto* sheet = dynamic_cast<const ViewSettingsDialog*>(active);
        dims = dynamic_cast<const QDialog*>(active) == nullptr ||
               (sheet != nullptr && sheet->CurrentPage() == kPresentationPage);
      }
      // The timer is killed only once the light has dimmed. Otherwise it stays set and the
      // question is asked again at its next firing, for instance after a dialog was closed.
      if (dims) {
        frame_.SetBacklightLevel(frame_.DimmedLevel());
        Services().timers->KillTimer(kDimTimerId);
      }
      break;
    }
    case TouchLock::kUnlockTimerId: touchLock_.OnUnlockTimer(); break;
    case kGpsSettingsWaitTimerId: {
      GpsPort* port = CurrentGpsPort();
      // The wait ends when the steps are used up, the port is gone or it has left this mode. The
      // dialog opens in each of these cases.
      if (--gpsSettingsWaitSteps_ <= 0 || port == nullptr || !port->SirfMode()) EndGpsSettingsWait();
      break;
    }
    case kNoticeTimerId:
      notice_->hide();
      Services().timers->KillTimer(kNoticeTimerId);
      break;
    case kDimPressTimerId:
      // Only notes that the button was held long enough; DimButton acts on it when the click
      // comes.
      dimLongPress_ = true;
      Services().timers->KillTimer(kDimPressTimerId);
      break;
    default:
      // The alarm's timers have consecutive numbers, one for each stage: kFirstTimerId + 1 is
      // passed on as stage 1.
      if (id >= ProximityAlarm::kFirstTimerId && id < ProximityAlarm::kFirstTimerId + ProximityAlarm::kStages &&
          Hooks().alarmTimer)
        Hooks().alarmTimer(static_cast<int>(id - ProximityAlarm::kFirstTimerId));
      break;
  }
}

void MainWindow::Tick() {
  // DimButton tests this flag, so activity counts at most until the next tick.
  frame_.userActivity = false;
  GpsPort* port = CurrentGpsPort();
  // A receiver silent for 16 s shows as no receiver: no satellites, no
  // speed (its "has data" stays, which auto-configuration relies on).
  const bool silent = ReceptionWatchdog().CountSilence();
  // The silence is counted above and not inside this condition, where a missing port would cut the
  // evaluation short and skip a count.
  if (port == nullptr || !port->HasData() || silent) {
    GpsFix& fix = CurrentFix();
    fix.position.satsUsed = 0;
    fix.satellites.count = 0;
    fix.position.speed = 0;
    fix.smoothedSpeed = 0;  // the value the rows show
    // Sent as an ordinary fix, so the zeros take the same way to the views as received values. The
    // position itself is not cleared.
    OnMessage(WM_GPS_FIX, 0, 0);
  }
  OnWatchdogTimer();
}

void MainWindow::EndGpsSettingsWait() {
  // Steps, timer and wait cursor are cleared before the hook opens the dialog, so none of them
  // lasts into the time it is shown.
  gpsSettingsWaitSteps_ = 0;
  Services().timers->KillTimer(kGpsSettingsWaitTimerId);
  gpsSettingsWaitCursor_.reset();
  if (Hooks().openGpsSettings) Hooks().openGpsSettings();
}

void MainWindow::OnDimPressed() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  const int screenWidth = screen != nullptr ? screen->size().width() : width();
  // On screens up to 320 pixels wide a press is not timed, so each click there is a short one.
  // dimTiming_ keeps a second press from starting the time again until DimButton has cleared it.
  if (screenWidth > 320 && !dimTiming_) {
    dimTiming_ = true;
    Services().timers->SetTimer(kDimPressTimerId, kDimPressMs);
  }
}

void MainWindow::DimButton() {
  // A long press switches between level 6 and the normal level: from 6 back to normal, from any
  // other level to 6. A short one only dims, and does nothing after fresh user activity or when
  // the light is already at the dimmed level.
  if (dimLongPress_) {
    frame_.SetBacklightLevel(frame_.backlightLevel == 6 ? frame_.NormalLevel() : 6);
  } else if (!frame_.userActivity && frame_.backlightLevel != frame_.DimmedLevel()) {
    frame_.SetBacklightLevel(frame_.DimmedLevel());
  }
  frame_.userActivity = false;
  // Cleared after either kind of press. A dimLongPress_ left set would turn the next short click
  // into a long one.
  dimTiming_ = false;
  dimLongPress_ = false;
  Services().timers->KillTimer(kDimPressTimerId);
}

// --- the touch lock: input of every window of the program ---

bool MainWindow::eventFilter(QObject* watched, QEvent* e) {
  if (watched == client_ && e->type() == QEvent::Resize) {
    PlaceNotice();
    frame_.LayoutViews();
    frame_.InvalidateShownViews(true);
    // False lets client_ still receive its own resize event.
    return false;
  }
  // Qt delivers input to the QWindow first and from there to the widgets. Judged at that level, it
  // is stopped before a widget sees it, which is what a true answer does.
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
    // Touch events are swallowed whole while the lock holds; the corner test below works on mouse
    // positions.
    case QEvent::TouchEnd: return touchLock_.Locked();
    default: return false;
  }
  auto* window = static_cast<QWindow*>(watched);
  QPoint at;
  QSize area = window->size();
  // Keys and the wheel are no mouse events and start from the position (0, 0).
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
  // Everything is saved and closed before the event loop is told to end.
  Shutdown();
  e->accept();
  QCoreApplication::quit();
}

void MainWindow::Shutdown() {
  // Makes a second call harmless, for example when the program's end calls this after the window
  // was closed.
  if (shutdownDone_) return;
  shutdownDone_ = true;
  // After a start that did not finish, nothing is saved, so settings that may be only partly
  // loaded do not replace the stored ones.
  if (!options_.startupFinished) return;
  // Stopped first, so that no tick works on the port and no wait opens a dialog while things are
  // being closed.
  Services().timers->KillTimer(kTickTimerId);
  Services().timers->KillTimer(kGpsSettingsWaitTimerId);
  gpsSettingsWaitSteps_ = 0;
  if (options_.settings != nullptr) options_.settings->SaveAll(true);
  if (Hooks().saveCacheListAtExit) Hooks().saveCacheListAtExit();
  // The port is closed, then the threads that may be reopening one are waited for. One of them can
  // still have opened a port in between, which the second close takes care of.
  CloseCurrentGpsPort();
  JoinReopenThreads();
  // No reopening may start a port after this.
  CloseCurrentGpsPort();
}

}  // namespace qf
