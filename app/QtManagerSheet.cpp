#include "app/QtManagerSheet.h"

#include <QWidget>

#include "app/MainWindow.h"
#include "app/QtMainMenuBar.h"
#include "app/RenameDialog.h"
#include "io/ExportOptions.h"
#include "io/ExportTour.h"
#include "platform/Services.h"
#include "pois/ManagerDialog.h"
#include "tours/Tour.h"

namespace qf {

namespace {

// The folder part of what follows the exported folder in a list's path:
// "\Card\Caches\East\a.TUR" below "\Card\Caches" gives "East".
WString SubFolder(const WString& path, const WString& folder) {
  if (path.size() <= folder.size() + 1) return {};
  const WString rest = path.substr(folder.size() + 1);
  const std::size_t cut = rest.rfind(u'\\');
  return cut == WString::npos ? WString() : rest.substr(0, cut);
}

void ExportFolder(const std::vector<Tour*>& tours, const WString& folder, QWidget* owner) {
  // The dialog without running: the writers and the target folder.
  if (!ExportTour(tours.front(), owner, false)) return;
  WString target = ExportOptions::Instance().folder;
  while (!target.empty() && target.back() == u'\\') target.pop_back();
  WaitCursorScope wait;
  for (Tour* tour : tours) {
    const WString sub = SubFolder(tour->path, folder);
    const WString directory = sub.empty() ? target : target + u"\\" + sub;
    CreateFolders(directory);
    ExportTourQuiet(tour, directory + u"\\");
  }
}

}  // namespace

void OpenProgramManager(Settings& settings, QWidget* owner, const std::function<void(ManagerDialog&)>& configure) {
  OpenManager(settings, owner, [&](ManagerDialog& sheet) {
    sheet.askName = [owner](WString& name) { return RunRenameDialog(name, owner); };
    sheet.exportTour = [owner](Tour& tour) { ExportTour(&tour, owner, true); };
    sheet.exportFolder = [owner](const std::vector<Tour*>& tours, const WString& folder) {
      ExportFolder(tours, folder, owner);
    };
    if (configure) configure(sheet);
  });
  // The language may have changed: the menu bar takes its texts again.
  if (auto* main = dynamic_cast<MainWindow*>(owner); main != nullptr && main->MenuBar() != nullptr)
    main->MenuBar()->ReloadTexts();
}

}  // namespace qf
