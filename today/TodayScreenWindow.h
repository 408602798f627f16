#pragma once
// A stand-in for the handheld's Today screen on a Linux desktop: a small
// window that stays on top of the others and shows one row per loaded
// item, as the items draw them, over its watermark. It asks the items
// every two seconds whether they changed, as the screen does, hands them
// taps, and tells them the shell is ready once it is shown.

#include <QTimer>
#include <QWidget>
#include <memory>
#include <vector>

#include "platform/NamedEvent.h"
#include "today/TodayItems.h"

namespace qf {

class TodayScreenWindow final : public QWidget {
 public:
  // width: the screen's width as the items see it (the scale follows).
  explicit TodayScreenWindow(int width = 240);
  ~TodayScreenWindow() override;

  // Makes the library's item (its window) and asks it for its height.
  void AddItem(std::unique_ptr<TodayItemLibrary> library, WString name);
  // The refresh query to every item; lays the rows out again when one
  // changed. True when one did.
  bool Refresh();

  int ItemCount() const { return static_cast<int>(items_.size()); }
  const TodayListItem& Record(int index) const { return items_[static_cast<std::size_t>(index)]->record; }
  // The watermark's colour at a row's pixel (what shows where the item
  // draws nothing).
  static QColor WatermarkAt(int x, int y, int height);

 protected:
  void paintEvent(QPaintEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void showEvent(QShowEvent* e) override;

 private:
  struct Item {
    std::unique_ptr<TodayItemLibrary> library;
    WString name;
    TodayListItem record{};
    TodayItemWindow* window = nullptr;
  };
  static int SystemMetric(TodayHostWindow* host, int index);
  static intptr_t SendMessage(TodayHostWindow* host, std::uint32_t message, uintptr_t wParam, intptr_t lParam);
  void Layout();

  int screenWidth_;
  TodayHostWindow host_{};
  std::vector<std::unique_ptr<Item>> items_;
  NamedEvent shellReady_{"SYSTEM/ShellAPIReady"};
  QTimer refresh_;
};

}  // namespace qf
