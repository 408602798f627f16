#pragma once
// The Manager sheet as the program opens it (command 40018, button action
// 13): the export command behind its item and folder exports, the program's
// renaming and description dialogs.

#include <functional>

class QWidget;

namespace qf {

class ManagerDialog;
class Settings;

// configure: called with the sheet before it runs (tests attach their
// drivers here).
void OpenProgramManager(Settings& settings, QWidget* owner, const std::function<void(ManagerDialog&)>& configure = {});

}  // namespace qf
