// The program's entry: one instance per user, the platform services, the
// settings and device configuration, the main window, the tour scan, the
// GPS receiver, then the event loop.
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QLocale>
#include <QScreen>
#include <QTimer>
#include <QTreeWidget>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "app/AppHooks.h"
#include "app/DescriptionDialog.h"
#include "app/GuideLog.h"
#include "app/LoggingSound.h"
#include "app/MainWindow.h"
#include "app/ProgramWiring.h"
#include "app/QtDialogHooks.h"
#include "app/QtMainLoop.h"
#include "app/QtManagerSheet.h"
#include "app/QtManagerViews.h"
#include "app/QtPlatform.h"
#include "app/QtPoiDialogs.h"
#include "app/QtVisitLog.h"
#include "io/CacheStatus.h"
#include "app/QtShellServices.h"
#include "app/QtSingleInstance.h"
#include "app/QtStringTableTranslator.h"
#include "app/QtText.h"
#include "gps/GpsPort.h"
#include "gps/ReceiverSearch.h"
#include "gps/SettingsNmeaSource.h"
#include "io/ExportOptions.h"
#include "io/GpxImport.h"
#include "io/ImportDriver.h"
#include "io/ProgressWindow.h"
#include "platform/Backlight.h"
#include "platform/Debug.h"
#include "platform/Device.h"
#include "platform/DeviceClock.h"
#include "platform/DeviceFileSystem.h"
#include "platform/ExpatCheck.h"
#include "platform/NavWheel.h"
#include "platform/Registry.h"
#include "platform/SdlSoundPlayer.h"
#include "platform/Services.h"
#include "platform/StringTable.h"
#include "pois/Manager.h"
#include "pois/ManagerDialog.h"
#include "pois/PoiDialogs.h"
#include "pois/PoiEditing.h"
#include "settings/DeviceConfig.h"
#include "settings/FreshDevice.h"
#include "settings/RegistryText.h"
#include "settings/Settings.h"
#include "tours/TourDocument.h"
#include "tours/TourMapList.h"
#include "views/AppFrame.h"

#ifndef QUILLFER_VERSION
#define QUILLFER_VERSION "0"
#endif

namespace {

using namespace qf;

// The registry value that keeps the device clock's offset to the host's.
constexpr char16_t kClockOffsetValue[] = u"ClockOffset";
// The platform's OEM information text when nothing else is configured.
constexpr char kDefaultOemInfo[] = "Linux PC";

struct CommandLine {
  double demoSeconds = 0;
  bool demo = false;       // walk to the shipped demonstration caches
  std::string demoCaches;  // a cache list of one's own for that walk
  std::string screenshots;
  int shotIntervalMs = 1000;
  std::string logFile;
  std::string port;
  int baud = 0;
  int dpi = 0;
  std::string oem;
  WString handOver;  // what a second start hands to the first
  bool help = false;
  bool version = false;
  std::string error;
};

const char kUsage[] =
    "Usage: quillfer [OPTION]... [FILE]\n"
    "  FILE                  a file to import (handed to the running instance)\n"
    "  --port NAME           GPS port for this run (a device path, COMn:, GPDn:)\n"
    "  --baud N              its baud rate\n"
    "  --dpi N               screen density (above 120 doubles every size)\n"
    "  --oem TEXT            the platform's OEM text (default: $QUILLFER_OEM_INFO)\n"
    "  --log FILE            write the debug lines to FILE\n"
    "  --demo                guide to the demonstration caches (imports them, turns\n"
    "                        the destination guide on, shows the GeoCaching view)\n"
    "                        and exit once every cache has been reached\n"
    "  --demo-caches FILE    the same with a cache list of one's own\n"
    "  --demo-seconds N      run N seconds unattended, then exit\n"
    "  --screenshots DIR     save pictures of the main window to DIR\n"
    "  --shot-interval MS    time between pictures (default 1000; 0: only the\n"
    "                        pictures of guide events: destination, alarm)\n"
    "  --version, --help\n"
    "Without a display the program draws offscreen.\n";

CommandLine ParseCommandLine(const QStringList& args) {
  CommandLine c;
  QStringList rest;
  for (qsizetype i = 1; i < args.size(); ++i) {
    const QString& a = args[i];
    auto value = [&](const char* name) -> QString {
      if (i + 1 >= args.size()) {
        c.error = std::string(name) + " needs a value";
        return {};
      }
      return args[++i];
    };
    auto number = [&](const char* name, double min) -> double {
      bool ok = false;
      const double v = value(name).toDouble(&ok);
      if (c.error.empty() && (!ok || v < min)) c.error = std::string("bad value for ") + name;
      return v;
    };
    if (a == "--help" || a == "-h")
      c.help = true;
    else if (a == "--version")
      c.version = true;
    else if (a == "--demo")
      c.demo = true;
    else if (a == "--demo-caches") {
      c.demoCaches = value("--demo-caches").toStdString();
      c.demo = true;
    } else if (a == "--demo-seconds")
      c.demoSeconds = number("--demo-seconds", 0);
    else if (a == "--screenshots")
      c.screenshots = value("--screenshots").toStdString();
    else if (a == "--shot-interval")
      c.shotIntervalMs = static_cast<int>(number("--shot-interval", 0));
    else if (a == "--log")
      c.logFile = value("--log").toStdString();
    else if (a == "--port")
      c.port = value("--port").toStdString();
    else if (a == "--baud")
      c.baud = static_cast<int>(number("--baud", 1));
    else if (a == "--dpi")
      c.dpi = static_cast<int>(number("--dpi", 1));
    else if (a == "--oem")
      c.oem = value("--oem").toStdString();
    else if (a.startsWith("--"))
      c.error = "unknown option " + a.toStdString();
    else
      rest << a;
    if (!c.error.empty()) break;
  }
  // A file named on the command line goes over as an absolute path: the
  // running instance has its own working folder.
  // (A device path, "\..." , is the device's own.)
  if (rest.size() == 1 && !rest.front().startsWith(QLatin1Char('\\')))
    rest.front() = QFileInfo(rest.front()).absoluteFilePath();
  const QString joined = rest.join(' ');
  c.handOver = WString(reinterpret_cast<const char16_t*>(joined.utf16()), static_cast<std::size_t>(joined.size()));
  return c;
}

// How long a demonstration on a display leaves a message box on the
// screen before answering it.
constexpr int kDemoBoxMs = 3000;

bool SaveScreenshot(QWidget& window, const std::string& folder, int index, const char* tag = nullptr) {
  char name[64];
  if (tag != nullptr)
    std::snprintf(name, sizeof name, "quillfer-%03d-%s.png", index, tag);
  else
    std::snprintf(name, sizeof name, "quillfer-%03d.png", index);
  const QString path = QDir(QString::fromStdString(folder)).filePath(name);
  const bool ok = window.grab().save(path, "PNG");
  DebugPrint("screenshot %s: %s", path.toUtf8().constData(), ok ? "saved" : "FAILED");
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (std::getenv("QT_QPA_PLATFORM") == nullptr && std::getenv("DISPLAY") == nullptr &&
      std::getenv("WAYLAND_DISPLAY") == nullptr)
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  // Qt's standard buttons speak the program's language.
  QtStringTableTranslator standardTexts;
  QCoreApplication::installTranslator(&standardTexts);
  QApplication::setApplicationName(QStringLiteral("Quillfer"));
  // The desktop entry and the icon theme's picture, when installed.
  QGuiApplication::setDesktopFileName(QStringLiteral("quillfer"));
  QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("quillfer")));

  const CommandLine cmd = ParseCommandLine(QApplication::arguments());
  if (!cmd.error.empty()) {
    std::fprintf(stderr, "quillfer: %s\n%s", cmd.error.c_str(), kUsage);
    return 2;
  }
  if (cmd.help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (cmd.version) {
    std::printf("quillfer %s\n", QUILLFER_VERSION);
    return 0;
  }
  // Nobody answers questions in a timed run, nor in a demonstration
  // without a display.
  const bool demo = cmd.demoSeconds > 0 || (cmd.demo && QGuiApplication::platformName() == QLatin1String("offscreen"));
  if (!cmd.logFile.empty()) EnableDebugOutput(cmd.logFile);

  // One instance: a second start hands over its command line and ends. A
  // demonstration or a timed run is a run of its own: handed over, it would
  // end at once having shown nothing.
  const bool ownRun = cmd.demo || cmd.demoSeconds > 0;
  SingleInstance instance;
  if (!ownRun && instance.HandOver(cmd.handOver)) {
    DebugPrint("quillfer: handed the command line to the running instance");
    return 0;
  }
  MainWindow* mainWindow = nullptr;
  auto onRecord = [&mainWindow](std::uint32_t identifier, const std::vector<std::uint8_t>& data) {
    if (mainWindow != nullptr) mainWindow->OnCopyData(identifier, data);
  };
  if (!instance.Listen(onRecord)) {
    if (ownRun) {
      std::fprintf(stderr,
                   "quillfer: another Quillfer is running: close it first, or give this run an instance of its own "
                   "(QUILLFER_INSTANCE_NAME)\n");
      return 1;
    }
    // Another start won the race to listen: hand over to it after all.
    if (instance.HandOver(cmd.handOver)) return 0;
    DebugPrint("quillfer: running without the single-instance check");
  }

  if (!ExpatIsUtf8())
    std::fprintf(stderr, "quillfer: the linked expat is not the UTF-8 build; XML files cannot be read\n");

  // The platform.
  const char* oemEnv = std::getenv("QUILLFER_OEM_INFO");
  const WString oem = FromUtf8(!cmd.oem.empty() ? cmd.oem : oemEnv != nullptr ? oemEnv : kDefaultOemInfo);
  DeviceFileSystem files = DeviceFileSystem::WithDefaults();
  files.EnsureDeviceRoot();
  Registry registry(RegistryFileIn(files.DeviceRoot()));
  std::uint32_t offsetWord = 0;
  registry.GetDword(RegRoot::LocalMachine, kSettingsKey, kClockOffsetValue, &offsetWord);
  HostDeviceClock clock(static_cast<std::int32_t>(offsetWord), [&registry](std::int64_t offset) {
    registry.SetDword(RegRoot::LocalMachine, kSettingsKey, kClockOffsetValue,
                      static_cast<std::uint32_t>(static_cast<std::int32_t>(offset)));
  });
  QtMessageBoxes messageBoxes(demo);
  // A demonstration on a display shows its boxes and answers them itself.
  if (cmd.demo && !demo) messageBoxes.AnswerShownBoxesAfter(kDemoBoxMs);
  QtWaitCursor waitCursor;
  QtProgressWindows progress;
  QtMessagePoster poster;
  QtTimers timers;
  SdlSoundPlayer sdlSound;
  LoggingSoundPlayer sound(sdlSound);
  QtFileDialogs fileDialogs(demo);
  PlatformServices services;
  services.messageBoxes = &messageBoxes;
  services.waitCursor = &waitCursor;
  services.progress = &progress;
  services.poster = &poster;
  services.timers = &timers;
  services.sound = &sound;
  services.clock = &clock;
  services.fileDialogs = &fileDialogs;
  services.files = &files;
  services.registry = &registry;
  InstallServices(services);
  DebugPrint("quillfer %s: device root %s, OEM \"%s\"", QUILLFER_VERSION, files.DeviceRoot().string().c_str(),
             ToUtf8(oem).c_str());

  // The singletons, in their order: settings (with the frame's words),
  // device configuration, the Today item, the language.
  AppFrame& frame = AppFrame::Instance();
  const int dpi = cmd.dpi > 0 ? cmd.dpi
                              : (QGuiApplication::primaryScreen() != nullptr
                                     ? static_cast<int>(QGuiApplication::primaryScreen()->logicalDotsPerInchX())
                                     : 96);
  frame.SetDpi(dpi);
  // Nothing installs the program here: a device without settings gets what
  // an installation leaves, before they are first loaded; its language is
  // the system's when that is German, else English.
  const bool german = QLocale::system().language() == QLocale::German;
  if (InstallOnNewDevice(registry, files, files.ProgramFolder(), german ? u"DEU" : u""))
    DebugPrint("quillfer: a new device: settings written as an installation leaves them");
  SettingsEnvironment environment;
  environment.oemInfo = oem;
  Settings::Configure(environment, &frame.words);
  Settings& settings = Settings::Instance();
  fileDialogs.SetDeviceFolders(settings.deviceFolders);
  // The GPS layer reads its words and the clock offset from these settings.
  InstallProgramGpsSettings();
  // A key that was never set up and had no set-up request (the load
  // answers one): the set-up stores the words just loaded.
  if (!settings.HasSetupTime()) {
    DebugPrint("quillfer: setting up a new device");
    settings.RegisterFileType();
  }
  SettingsConfigTarget configTarget(settings);
  DeviceConfig deviceConfig(configTarget, frame.words, oem, files);
  deviceConfig.Load();
  // The backlight behind the frame's levels; without one there is no
  // dimming and no touch lock.
  const std::unique_ptr<BacklightDevice> backlight = FindBacklight();
  UseBacklight(frame, backlight.get());
  settings.RegisterTodayItem();
  WireAppHooks();
  if (Hooks().loadLanguage)
    Hooks().loadLanguage();
  else
    LoadLanguageModule(settings.language);

  const bool firstRun = settings.HasInstallMarker();
  if (firstRun) DebugPrint("quillfer: first start after installation");
  // A demonstration runs by itself, with or without a display.
  const bool unattended = demo || cmd.demo;
  RunFirstRunDialogs(settings, firstRun, unattended);

  if (!cmd.port.empty()) settings.portName = FromUtf8(cmd.port);
  if (cmd.baud > 0) settings.baudRate = cmd.baud;

  GpsEnvironment gps;
  gps.oemInfo = oem;
  gps.bluetoothExternal = [&frame] { return frame.words.BluetoothExternal(); };
  gps.configuredPort = [&settings](WString* name, std::uint32_t* baud) {
    if (settings.portName.empty()) return false;
    *name = settings.portName;
    *baud = static_cast<std::uint32_t>(settings.baudRate);
    return true;
  };
  gps.nmeaViewShown = [&frame] { return frame.IsViewShown(frame.nmeaView); };
  SetGpsEnvironment(gps);

  // The instance: tour list and POI store, the main window, the scans, the
  // list being recorded, the receiver.
  TourMapList tourList;
  InstallTourMapList(&tourList);
  MainWindow::Options options;
  options.settings = &settings;
  options.oemInfo = oem;
  options.installFolder = settings.ProgramFolder();
  options.programVersion = FromUtf8(QUILLFER_VERSION);
  options.dataFolder = FromUtf8(files.DeviceRoot().string());
  mainWindow = new MainWindow(frame, options);
  poster.SetTarget(mainWindow);
  RunDeferredDestroysInLoop(mainWindow, {&Manager::Instance().windowDestroy, &settings.sheetDestroy});
  // The tour list's, the recording's, the Manager's and the imports' links
  // to the rest of the program, before the first scan.
  FrameManagerViews managerViews(frame);
  managerViews.showDescription = [&mainWindow](Tour& tour) { ShowTourDescription(tour, mainWindow); };
  ProgramWiring::Parts parts;
  parts.settings = &settings;
  parts.tours = &tourList;
  parts.imports = &ImportDriver::Instance();
  ExportOptions::Instance().gpxTracks = GpxTracksSetting(settings);
  parts.words = &frame.words;
  parts.views = &managerViews;
  parts.poster = &poster;
  auto wiring = std::make_unique<ProgramWiring>(parts);
  // The symbol picker, the POI sheet and the coordinate entry.
  QtPoiDialogs poiDialogs(mainWindow, frame.scale);
  SetPoiDialogs(&poiDialogs);
  Hooks().newPoi = [&mainWindow] { NewPoi(mainWindow); };
  Hooks().enterPosition = [&poiDialogs] { poiDialogs.EnterPosition(); };
  Hooks().toggleManager = [&settings, &mainWindow] { OpenProgramManager(settings, mainWindow); };
  // Visits go to the field notes in the data folder.
  SetFieldNotesLocation(FieldNotesPath(settings.dataFolder));
  Hooks().logVisit = [&mainWindow, &frame] {
    LogVisit(mainWindow, frame, static_cast<std::int64_t>(std::time(nullptr)));
  };
  GuideLog guideLog(frame.words);
  Hooks().afterPositionUpdate = [&guideLog] { guideLog.AfterPositionUpdate(); };
  Hooks().alarmTimer = [&guideLog](int stage) { guideLog.AlarmTimer(stage); };
  WireDialogHooks(mainWindow, settings, frame);
  progress.SetOwner(mainWindow);
  timers.SetHandler([&mainWindow](unsigned id) {
    if (mainWindow != nullptr) mainWindow->OnTimer(id);
  });
  if (firstRun) settings.ClearInstallMarker();
  // Power notifications, storage cards, orientation; the HTC wheel.
  auto shellServices = std::make_unique<QtShellServices>(*mainWindow, frame, QtShellServices::Options{});
  OpenNavWheel(mainWindow);
  mainWindow->show();
  mainWindow->raise();
  mainWindow->activateWindow();
  // The first picture now, before the scans and the port take their time.
  mainWindow->EndInitialising();
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);

  if (Hooks().scanSymbols) Hooks().scanSymbols();
  tourList.StartupScan(mainWindow);
  wiring->RestoreSelections();
  if (Hooks().resumeCacheList) Hooks().resumeCacheList();

  // A first start opens no receiver for a person, who sets the port up
  // first; an unattended run or a port named on the command line opens it.
  const bool openPortNow = !firstRun || unattended || !cmd.port.empty();
  std::unique_ptr<StartupReceiverSearch> receiverSearch;
  std::unique_ptr<PortPreparation> portPreparation;
  auto prepareReceiver = [staticNavigation = frame.words.StaticNavigation()](GpsPort& port) {
    port.SetStaticNavigationFilter(staticNavigation, true);
    port.EnableGsa();
  };
  if (CurrentGpsPort() == nullptr && openPortNow) {
    DebugPrint("quillfer: opening GPS port %s at %d", ToUtf8(settings.portName).c_str(), settings.baudRate);
    int openError = 0;
    std::unique_ptr<GpsPort> port = GpsPort::OpenAndWait(
        settings.portName, static_cast<std::uint32_t>(settings.baudRate), NmeaLogBuffer(), &poster, &openError);
    if (port) {
      // The receiver's start-up commands take seconds: the window works
      // meanwhile, and the port becomes the current one when they are sent.
      DebugPrint("quillfer: GPS port open; setting the receiver up");
      portPreparation = std::make_unique<PortPreparation>(std::move(port), prepareReceiver, [&] {
        QMetaObject::invokeMethod(
            mainWindow,
            [&] {
              if (!portPreparation) return;
              std::unique_ptr<GpsPort> prepared = portPreparation->TakePort();
              // A port the user chose meanwhile stays.
              if (!prepared || CurrentGpsPort() != nullptr) return;
              SetCurrentGpsPort(std::move(prepared));
              DebugPrint("quillfer: GPS port ready");
            },
            Qt::QueuedConnection);
      });
    } else if (StartupReceiverSearch::Due(firstRun, !cmd.port.empty(), openError)) {
      // The port of another device (a fresh device names the handheld's):
      // look for the receiver once, while the window works.
      DebugPrint("quillfer: GPS port has no device; searching for the receiver");
      mainWindow->ShowNotice(ToQ(StartupReceiverSearch::SearchingNotice(settings.portName)));
      StartupReceiverSearch::Options search;
      search.configuredName = settings.portName;
      search.configuredRate = static_cast<std::uint32_t>(settings.baudRate);
      search.poster = &poster;
      search.prepare = prepareReceiver;
      search.finished = [&] {
        QMetaObject::invokeMethod(
            mainWindow,
            [&] {
              if (!receiverSearch) return;
              const auto outcome = receiverSearch->Adopt(settings);
              const WString notice = receiverSearch->Notice(outcome);
              if (!notice.empty()) mainWindow->ShowNotice(ToQ(notice));
            },
            Qt::QueuedConnection);
      };
      receiverSearch = std::make_unique<StartupReceiverSearch>(std::move(search));
    } else {
      DebugPrint("quillfer: GPS port could not be opened; running without a receiver");
      // Once per start, without a box to close: the reason and the remedy.
      mainWindow->ShowNotice(ToQ(PortOpenFailureText(settings.portName, openError)));
    }
  }
  // The first position update ends the start-up.
  poster.Post(WM_GPS_FIX, 0, 0);
  // A file named on this start's command line, as a later start's would be.
  if (!cmd.handOver.empty()) mainWindow->OpenCommandLine(cmd.handOver);

  // The unattended run: pictures at intervals and of the guide's events,
  // then the normal exit.
  int shots = 0;
  QTimer shotTimer;
  if (!cmd.screenshots.empty()) {
    QDir().mkpath(QString::fromStdString(cmd.screenshots));
    QObject::connect(&shotTimer, &QTimer::timeout, [&] { SaveScreenshot(*mainWindow, cmd.screenshots, ++shots); });
    if (cmd.shotIntervalMs > 0) shotTimer.start(cmd.shotIntervalMs);
  }
  if (!cmd.screenshots.empty())
    messageBoxes.OnSelfAnswer([&](QWidget& box) { SaveScreenshot(box, cmd.screenshots, ++shots, "message"); });
  bool demoEnding = false;
  guideLog.onEvent = [&](const GuideEvent& e) {
    char tag[32] = "";
    switch (e.kind) {
      case GuideEvent::Kind::Destination: std::snprintf(tag, sizeof tag, "destination"); break;
      case GuideEvent::Kind::AlarmBeep: std::snprintf(tag, sizeof tag, "alarm-stage%d", e.stage); break;
      default: break;
    }
    if (tag[0] != '\0' && !cmd.screenshots.empty()) SaveScreenshot(*mainWindow, cmd.screenshots, ++shots, tag);
    if (cmd.demo && !demoEnding && guideLog.AllReached()) {
      // Time for the last round of beeps, then the normal exit.
      demoEnding = true;
      DebugPrint("demo: all %zu caches reached; closing", guideLog.ReachedCount());
      QTimer::singleShot(2500, mainWindow, [&] { mainWindow->close(); });
    }
  };
  if (cmd.demo) {
    wiring->onDemoReady = [&](Tour&) {
      if (!cmd.screenshots.empty()) {
        // Pictures of the list: the roadbook of the destination, then the
        // Manager's tree with it.
        mainWindow->OnCommand(kCmdRoadbook);
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        SaveScreenshot(*mainWindow, cmd.screenshots, ++shots, "roadbook");
        ManagerDialog manager(settings, mainWindow);
        manager.Tree()->expandAll();
        manager.setWindowState(Qt::WindowNoState);
        manager.resize(mainWindow->size());
        manager.show();
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        SaveScreenshot(manager, cmd.screenshots, ++shots, "manager");
        manager.reject();
      }
      // The guide's own screen; choosing it from the menu also turns the
      // destination guide on.
      mainWindow->OnCommand(kCmdGeoCaching);
      if (!cmd.screenshots.empty()) SaveScreenshot(*mainWindow, cmd.screenshots, ++shots, "demo-start");
    };
    WString source;
    if (!cmd.demoCaches.empty())
      source = files.ToDevicePath(QFileInfo(QString::fromStdString(cmd.demoCaches)).absoluteFilePath().toStdString());
    if (!wiring->StartDemo(source)) DebugPrint("demo: no demonstration caches; running without them");
  }
  if (cmd.demoSeconds > 0) {
    QTimer::singleShot(static_cast<int>(cmd.demoSeconds * 1000), [&] {
      if (!cmd.screenshots.empty()) SaveScreenshot(*mainWindow, cmd.screenshots, ++shots);
      const GpsFix& fix = CurrentFix();
      const GpsPosition& p = fix.position;
      DebugPrint(
          "demo: %d position updates, last fix lat %d lon %d, %u satellites used; %04u-%02u-%02uT%02u:%02u:%02uZ, "
          "%.1f km/h, fix mode %u, %u satellites in view; closing",
          mainWindow->PositionUpdates(), p.latitude, p.longitude, static_cast<unsigned>(p.satsUsed),
          static_cast<unsigned>(p.year), static_cast<unsigned>(p.month), static_cast<unsigned>(p.day),
          static_cast<unsigned>(p.hour), static_cast<unsigned>(p.minute), static_cast<unsigned>(p.second),
          fix.smoothedSpeed * 0.036, static_cast<unsigned>(p.fixMode), static_cast<unsigned>(fix.satellites.count));
      mainWindow->close();
    });
  }

  const int code = QApplication::exec();
  shotTimer.stop();
  receiverSearch.reset();  // a search still running ends here
  portPreparation.reset();
  shellServices.reset();  // the power thread ends before the port goes
  CloseNavWheel();
  mainWindow->Shutdown();
  // Imports still running need this thread for their progress windows and
  // summaries: it keeps serving them until the last has ended.
  wiring->FinishImports([] { QCoreApplication::processEvents(); });
  wiring.reset();
  UnwireDialogHooks();
  Hooks() = AppHooks{};
  SetPoiDialogs(nullptr);
  JoinReopenThreads();
  CloseCurrentGpsPort();
  delete mainWindow;
  mainWindow = nullptr;
  InstallTourMapList(nullptr);
  AppFrame::DestroyInstance();
  DebugPrint("quillfer: exit %d", code);
  return code;
}
