/*
 * Builds and runs a modal tabbed sheet that edits the frame's option words through the load and
 * store functions of ViewSheet.h. OpenViewSettings claims the sheet with BeginViewSheet and the
 * constructor builds the pages; from then on PageChanged moves the data, storing the page being
 * left and loading the one entered, so between visits the words and not the widgets hold the
 * current values. Controls are found again by their numeric id, kept as the object name. accept
 * and reject both go through Finish, which stores the last page, ends the sheet with its saves and
 * brings the frame's views up to date.
 */
#include "settings/ViewSettingsDialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QTabWidget>
#include <QVBoxLayout>
#include <vector>

#include "app/DisplayControl.h"
#include "app/QtShellDialog.h"
#include "app/QtText.h"
#include "platform/StringTable.h"
#include "pois/ManagerViews.h"
#include "settings/Settings.h"
#include "settings/ViewSheet.h"
#include "views/AppFrame.h"

namespace qf {

namespace {

// Texts of the sheet's controls.
enum : unsigned {
  kDecimalMinutesText = 41300,
  kDmsText = 41301,
  kDecimalDegreesText = 41302,
  kMetricText = 41303,
  kImperialText = 41304,
  kNauticalText = 41305,
  kCacheCoordinatesText = 41306,
  kRotateScreenText = 41307,
  kCoordinatesGroupText = 41308,
  kUnitsGroupText = 41309,
  kUpperRowText = 41310,
  kLowerRowText = 41311,
  kWgs84Text = 41312,
  kUtmText = 41313,
  kCourseOverGroundText = 41314,
  kNavigationSoundText = 41315,
  kPositionGroupText = 41316,
};

QString Text(unsigned id) { return ToQ(LoadString(id)); }

// The decimal id serves as object name, and Control and ColumnChoice search the whole dialog for
// it, so an id must not be used for two controls, even on different pages.
QString Id(int id) { return QString::number(id); }

template <class Button>
Button* Add(QWidget* parent, QLayout* layout, int id, unsigned text) {
  auto* button = new Button(Text(text), parent);
  button->setObjectName(Id(id));
  layout->addWidget(button);
  return button;
}

// A group of radios that behaves as one choice.
QGroupBox* RadioGroup(QWidget* page, unsigned title, std::initializer_list<std::pair<int, unsigned>> radios) {
  auto* box = new QGroupBox(Text(title), page);
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(4, 2, 4, 2);
  layout->setSpacing(0);
  // The group is exclusive by default, which LoadPage relies on: setChecked(false) on the radio
  // that is checked does nothing, and checking the right one releases the other. The order of its
  // check calls therefore does not matter.
  auto* group = new QButtonGroup(box);
  for (const auto& [id, text] : radios) group->addButton(Add<QRadioButton>(box, layout, id, text), id);
  return box;
}

// A page that scrolls where the screen is too small for it (240 x 320 with
// a title bar), so that the sheet's buttons always stay in view.
QScrollArea* Scrolled(QWidget* page) {
  auto* area = new QScrollArea;
  area->setFrameShape(QFrame::NoFrame);
  // The page follows the width of the viewport. With the horizontal bar switched off, anything
  // wider would be out of reach.
  area->setWidgetResizable(true);
  area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The area takes ownership of the page, and addTab later takes the area, so neither needs a
  // parent here.
  area->setWidget(page);
  return area;
}

}  // namespace

ViewSettingsDialog::ViewSettingsDialog(Settings& settings, AppFrame& frame, QWidget* parent)
    : QDialog(parent), settings_(settings), frame_(frame) {
  setObjectName(QStringLiteral("ViewSheet"));
  setWindowTitle(Text(kViewSheetCaption));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  pages_ = new QTabWidget(this);
  pages_->addTab(Scrolled(BuildPresentation()), Text(kPresentationTitle));
  pages_->addTab(Scrolled(BuildInfoBar()), Text(kInfoBarTitle));
  pages_->addTab(Scrolled(BuildRoadbook()), Text(kRoadbookTitle));
  layout->addWidget(pages_);
  layout->addWidget(ShellButtons(*this));

  // Must be read before currentChanged is connected: adding the first tab emits that signal, and
  // PageChanged would then overwrite lastPage with 0.
  const int first =
      settings_.lastPage >= kPresentationPage && settings_.lastPage <= kRoadbookPage ? settings_.lastPage : 0;
  pages_->setCurrentIndex(first);
  // Called by hand because the signal is not connected yet, and because choosing page 0, which is
  // already current, would emit nothing. Without it the first page would show unloaded controls.
  PageChanged(first);
  connect(pages_, &QTabWidget::currentChanged, this, [this](int page) { PageChanged(page); });
}

QWidget* ViewSettingsDialog::BuildPresentation() {
  auto* page = new QWidget;
  page->setObjectName(Id(kPresentationPageDialog));
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->setSpacing(2);
  layout->addWidget(RadioGroup(page, kCoordinatesGroupText,
                               {{kDecimalMinutesRadio, kDecimalMinutesText},
                                {kDmsRadio, kDmsText},
                                {kDecimalDegreesRadio, kDecimalDegreesText}}));
  layout->addWidget(
      RadioGroup(page, kUnitsGroupText,
                 {{kMetricRadio, kMetricText}, {kImperialRadio, kImperialText}, {kNauticalRadio, kNauticalText}}));
  Add<QCheckBox>(page, layout, kCacheCoordinatesBox, kCacheCoordinatesText);
  auto* rotate = Add<QPushButton>(page, layout, kRotateScreenButton, kRotateScreenText);
  // Push buttons in a dialog are auto-default, so Enter could otherwise turn the screen instead of
  // closing the sheet.
  rotate->setAutoDefault(false);
  rotate->setEnabled(CanRotate());
  // Works on the words at once, outside the load and store of the page, so StorePage has nothing
  // to write for it.
  connect(rotate, &QPushButton::clicked, this, [this] { RotateOnce(frame_.words); });
  layout->addStretch(1);
  return page;
}

QWidget* ViewSettingsDialog::BuildInfoBar() {
  auto* page = new QWidget;
  page->setObjectName(Id(kInfoBarPageDialog));
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->setSpacing(2);
  Add<QCheckBox>(page, layout, kUpperRowBox, kUpperRowText);
  Add<QCheckBox>(page, layout, kLowerRowBox, kLowerRowText);
  // StorePage reads only the UTM radio; WGS84 is simply the state in which UTM is off.
  layout->addWidget(RadioGroup(page, kPositionGroupText, {{kWgs84Radio, kWgs84Text}, {kUtmRadio, kUtmText}}));
  Add<QCheckBox>(page, layout, kCourseOverGroundBox, kCourseOverGroundText);
  Add<QCheckBox>(page, layout, kNavigationSoundBox, kNavigationSoundText);
  layout->addStretch(1);
  return page;
}

QWidget* ViewSettingsDialog::BuildRoadbook() {
  auto* page = new QWidget;
  page->setObjectName(Id(kRoadbookPageDialog));
  auto* layout = new QFormLayout(page);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->setSpacing(2);
  layout->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  const WString label = LoadString(kRoadbookColumnLabel);
  for (std::size_t i = 0; i < kRoadbookChoiceColumns; ++i) {
    auto* choice = new QComboBox(page);
    // The choices take consecutive ids from kRoadbookColumnChoice on, which ColumnChoice computes
    // the same way; no other combo box may use an id in that range.
    choice->setObjectName(Id(kRoadbookColumnChoice + static_cast<int>(i)));
    // Narrow enough for a handheld's screen; the list drops down wider.
    choice->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    choice->setMinimumContentsLength(8);
    // Items are added in type order without gaps, so an item's index is its column type. LoadPage
    // and StorePage pass the index on as the type, and sorting or leaving out an item would store
    // wrong types.
    for (int type = 0; type < kListColumnTypes; ++type)
      choice->addItem(Text(kListColumnTypeText + static_cast<unsigned>(type)), type);
    const int number = static_cast<int>(i) + 1;
    // Columns are counted from 1 on screen: the choice with i = 2 reads "Column 3" when the string
    // table has no label. A label without "%d" appears unchanged on each row.
    const QString text = label.empty() ? QStringLiteral("Column %d") : ToQ(label);
    layout->addRow(QString(text).replace(QStringLiteral("%d"), QString::number(number)), choice);
  }
  return page;
}

int ViewSettingsDialog::CurrentPage() const { return current_; }

QComboBox* ViewSettingsDialog::ColumnChoice(std::size_t i) const {
  return findChild<QComboBox*>(Id(kRoadbookColumnChoice + static_cast<int>(i)));
}

// A missing control is tolerated by the callers: LoadPage skips it and StorePage takes it as
// unchecked.
QAbstractButton* ViewSettingsDialog::Control(int id) const { return findChild<QAbstractButton*>(Id(id)); }

// Ignores the page already active, which would otherwise be stored and loaded for nothing, and the
// index -1 that a tab widget reports when it has no page.
void ViewSettingsDialog::PageChanged(int page) {
  if (page == current_ || page < 0 || page > kRoadbookPage) return;
  // Has to run before current_ moves on, since the widgets of the page being left hold edits that
  // are not in the words yet. Only the very first call, with current_ at -1, has nothing to store.
  if (current_ >= 0) StorePage(current_);
  current_ = page;
  // shown_ is read before it is set, so a page counts once. Opening at 0, going to 2 and back to 0
  // takes pagesOpen to 1, then 2, and leaves it there.
  ActivateViewSheetPage(settings_, page, !shown_[page]);
  shown_[page] = true;
  LoadPage(page);
}

void ViewSettingsDialog::LoadPage(int page) {
  auto check = [this](int id, bool on) {
    if (QAbstractButton* b = Control(id)) b->setChecked(on);
  };
  if (page == kPresentationPage) {
    const PresentationControls c = LoadPresentation(frame_.words);
    check(kDecimalMinutesRadio, c.coordinates == CoordFormat::kDecimalMinutes);
    check(kDmsRadio, c.coordinates == CoordFormat::kDms);
    check(kDecimalDegreesRadio, c.coordinates == CoordFormat::kDecimalDegrees);
    check(kMetricRadio, c.units == DistanceUnits::kMetric);
    check(kImperialRadio, c.units == DistanceUnits::kImperial);
    check(kNauticalRadio, c.units == DistanceUnits::kNautical);
    check(kCacheCoordinatesBox, c.cacheCoordinates);
  } else if (page == kRoadbookPage) {
    const RoadbookControls c = LoadRoadbookColumns(frame_.words);
    // A type this program does not know shows no choice and stays.
    for (std::size_t i = 0; i < kRoadbookChoiceColumns; ++i)
      if (QComboBox* choice = ColumnChoice(i)) choice->setCurrentIndex(c.types[i] < kListColumnTypes ? c.types[i] : -1);
  } else {
    const InfoBarControls c = LoadInfoBar(frame_.words);
    check(kUpperRowBox, c.upperRow);
    check(kLowerRowBox, c.lowerRow);
    check(kWgs84Radio, !c.utm);
    check(kUtmRadio, c.utm);
    check(kCourseOverGroundBox, c.courseOverGround);
    check(kNavigationSoundBox, c.navigationSound);
  }
}

void ViewSettingsDialog::StorePage(int page) {
  auto on = [this](int id) {
    QAbstractButton* b = Control(id);
    return b != nullptr && b->isChecked();
  };
  if (page == kPresentationPage) {
    PresentationControls c;
    // Decimal minutes, like metric below, is the fallback when neither of the other radios is
    // checked.
    c.coordinates = on(kDmsRadio)              ? CoordFormat::kDms
                    : on(kDecimalDegreesRadio) ? CoordFormat::kDecimalDegrees
                                               : CoordFormat::kDecimalMinutes;
    c.units = on(kImperialRadio)   ? DistanceUnits::kImperial
              : on(kNauticalRadio) ? DistanceUnits::kNautical
                                   : DistanceUnits::kMetric;
    c.cacheCoordinates = on(kCacheCoordinatesBox);
    // The point list recomputes its distances before anything draws them
    // in the new unit.
    const PresentationControls before = LoadPresentation(frame_.words);
    if (before.units != c.units) CurrentManagerViews().PointListUnitsChanged();
    const PresentationChange change = StorePresentation(frame_.words, c);
    // Comes after the store, so that the refreshed list finds the new setting in the words.
    if (change.cacheCoordinates) CurrentManagerViews().RefreshPointList();
  } else if (page == kRoadbookPage) {
    RoadbookControls c;
    for (std::size_t i = 0; i < kRoadbookChoiceColumns; ++i) {
      const QComboBox* choice = ColumnChoice(i);
      // No choice gives -1, which StoreRoadbookColumns skips; a column whose stored type has no
      // item thus keeps its word.
      c.types[i] = choice != nullptr && choice->currentIndex() >= 0 ? choice->currentIndex() : -1;
    }
    // Only ever set, never cleared: a later visit to the page that changes nothing must not cancel
    // the save owed for an earlier one.
    if (StoreRoadbookColumns(frame_.words, c)) columnsChanged_ = true;
  } else {
    InfoBarControls c;
    c.upperRow = on(kUpperRowBox);
    c.lowerRow = on(kLowerRowBox);
    c.utm = on(kUtmRadio);
    c.courseOverGround = on(kCourseOverGroundBox);
    c.navigationSound = on(kNavigationSoundBox);
    StoreInfoBar(frame_.words, c);
  }
}

void ViewSettingsDialog::Finish() {
  // Stores and saves happen once, even if the dialog is accepted or rejected again.
  if (finished_) return;
  finished_ = true;
  // The active page has not been left, so its controls are stored here. This must precede
  // EndViewSheet, whose SaveAll writes what the words hold.
  if (current_ >= 0) StorePage(current_);
  EndViewSheet(settings_);
  if (columnsChanged_) {
    std::vector<ListColumn> columns;
    // All column words are passed, not just those with a choice on the page, because SaveColumns
    // sets the field of the words beyond the given columns to 0.
    for (std::size_t i = 0; i < kListColumnWords; ++i)
      columns.push_back({frame_.words.ColumnField(i), frame_.words.ColumnWidth(i)});
    settings_.SaveColumns(columns);
    // The roadbook, when shown, takes its new columns.
    CurrentManagerViews().RefreshNavigationView();
  }
  // The info rows may have come or gone, their texts changed.
  frame_.LayoutViews();
  frame_.InvalidateShownViews(true);
}

void ViewSettingsDialog::accept() {
  // Runs before the base class ends the modal loop, so the words are stored and saved by the time
  // exec returns.
  Finish();
  QDialog::accept();
}

void ViewSettingsDialog::reject() {
  // Cancel and Back keep (and save) what the pages have written.
  Finish();
  QDialog::reject();
}

bool OpenViewSettings(Settings& settings, AppFrame& frame, QWidget* parent) {
  // A successful begin sets sheetOpen, which only EndViewSheet clears. Each way out of exec must
  // therefore pass through Finish, or later calls would be refused.
  if (!BeginViewSheet(settings)) return false;
  ViewSettingsDialog sheet(settings, frame, parent);
  // A full-screen sheet on a handheld's screen; a window of its own on a
  // desktop.
  const QScreen* screen = parent != nullptr ? parent->screen() : QGuiApplication::primaryScreen();
  // A screen 240 or 320 wide gets the maximized sheet, one 480 wide a normal window; an unknown
  // screen counts as a desktop.
  if (screen != nullptr && screen->size().width() <= 320)
    sheet.setWindowState(Qt::WindowMaximized);
  else
    sheet.Pages()->setUsesScrollButtons(false);  // room for every page's tab
  sheet.exec();
  // Reports that the sheet ran, whether it ended by OK or Cancel.
  return true;
}

}  // namespace qf
