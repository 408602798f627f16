#pragma once
// The main window's menu bar: the drop-downs "View", "Tools" and "Cache"
// with their menus, the image buttons, the Dim button and the clock, which
// has a place of its own at the right end: where the bar is short of room
// the Dim button shows its sun alone, and only in a bar too narrow even for
// that the clock gives way (draws nothing). Every text comes from the
// string table of the current language.

#include <QKeySequence>
#include <QWidget>
#include <functional>
#include <vector>

class QLabel;
class QMenu;
class QToolButton;

namespace qf {

class AppFrame;

// Accelerator table 5: the keys of the commands, also shown in the menus.
struct Accelerator {
  QKeySequence keys;
  unsigned command;
};
const std::vector<Accelerator>& MainAccelerators();

class MainMenuBar final : public QWidget {
 public:
  // command runs a menu item's or button's command.
  MainMenuBar(AppFrame& frame, std::function<void(unsigned command)> command, QWidget* parent);

  QMenu* ViewMenu() const { return viewMenu_; }
  QMenu* ToolsMenu() const { return toolsMenu_; }
  QMenu* CacheMenu() const { return cacheMenu_; }
  QToolButton* DimButton() const { return dimButton_; }
  QToolButton* ListButton() const { return listButton_; }
  QWidget* Clock() const { return clock_; }

  // The clock's text ("hh:mm"); the clock draws it while it fits.
  // The texts again from the string table (the language changed).
  void ReloadTexts();
  void SetClockText(const QString& text);
  QString ClockText() const;

  // The letter that opens the Tools menu with Alt, as the current language
  // spells the menu (the first letter of its title, upper case).
  QChar ToolsAccessLetter() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QToolButton* AddDropDown(unsigned stringId, QMenu*& menu);
  void FitClock();

  AppFrame& frame_;
  std::function<void(unsigned)> command_;
  QMenu* viewMenu_ = nullptr;
  QMenu* toolsMenu_ = nullptr;
  QMenu* cacheMenu_ = nullptr;
  QToolButton* toolsButton_ = nullptr;
  QToolButton* dimButton_ = nullptr;
  QToolButton* listButton_ = nullptr;
  QWidget* clock_ = nullptr;
};

}  // namespace qf
