/*
 * Lets the user pick the export formats and hands the choice back to the caller's options. The
 * constructor builds the controls, names them by their numeric ids and checks them from an
 * ExportDialogState made of the options. State reads the same controls back by id. Run ties this
 * together: it shows the dialog modally and applies the state to the options when the user
 * accepts.
 */
#include "io/TourExportDialog.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QRadioButton>
#include <QScreen>
#include <QVBoxLayout>

#include "app/QtShellDialog.h"
#include "app/QtText.h"
#include "io/TourExporter.h"
#include "platform/StringTable.h"

namespace qf {

namespace {

// Texts of the dialog's controls.
enum : unsigned {
  kGpxExportText = 41373,
  kGpx10Text = 41374,
  kGpx11Text = 41375,
  kSpeedTagText = 41376,
  kKmlExportText = 41377,
  kLocExportText = 41378,
  kTxtExportText = 41379,
};

QString Text(unsigned id) { return ToQ(LoadString(id)); }

}  // namespace

TourExportDialog::TourExportDialog(const ExportOptions& options, QWidget* parent) : QDialog(parent) {
  setObjectName(QString::number(kExportDialogTemplate));
  setWindowTitle(ToQ(LoadString(kExportCaptionText)));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 6, 6, 6);
  layout->setSpacing(3);
  // The decimal id becomes the object name, which is what Control searches for. The button is
  // returned so that the radio buttons can go straight on into their group.
  auto add = [this](QAbstractButton* b, int id, QBoxLayout* into) {
    b->setObjectName(QString::number(id));
    into->addWidget(b);
    return b;
  };
  add(new QCheckBox(Text(kGpxExportText), this), kExportGpxBox, layout);
  // The GPX version and the speed choice belong to the GPX export.
  auto* gpxOptions = new QVBoxLayout;
  gpxOptions->setContentsMargins(20, 0, 0, 0);
  gpxOptions->setSpacing(0);
  auto* versions = new QHBoxLayout;
  // A button group is exclusive by default, so checking one GPX version clears the other.
  auto* group = new QButtonGroup(this);
  group->addButton(add(new QRadioButton(Text(kGpx10Text), this), kExportGpx10Radio, versions));
  group->addButton(add(new QRadioButton(Text(kGpx11Text), this), kExportGpx11Radio, versions));
  versions->addStretch(1);
  gpxOptions->addLayout(versions);
  add(new QCheckBox(Text(kSpeedTagText), this), kExportSpeedTagBox, gpxOptions);
  layout->addLayout(gpxOptions);
  add(new QCheckBox(Text(kKmlExportText), this), kExportKmlBox, layout);
  add(new QCheckBox(Text(kLocExportText), this), kExportLocBox, layout);
  add(new QCheckBox(Text(kTxtExportText), this), kExportTxtBox, layout);
  layout->addStretch(1);
  layout->addWidget(ShellButtons(*this));

  const ExportDialogState state = ExportDialogState::FromOptions(options);
  for (int id : {kExportGpxBox, kExportGpx10Radio, kExportGpx11Radio, kExportSpeedTagBox, kExportKmlBox, kExportLocBox,
                 kExportTxtBox})
    Control(id)->setChecked(state.Checked(id));
}

// findChild searches nested children too and gives null for an unknown id. The constructor's loop
// and State use the result untested, so the ids they name must have been added above.
QAbstractButton* TourExportDialog::Control(int id) const { return findChild<QAbstractButton*>(QString::number(id)); }

ExportDialogState TourExportDialog::State() const {
  ExportDialogState s;
  s.gpx = Control(kExportGpxBox)->isChecked();
  s.gpx10 = Control(kExportGpx10Radio)->isChecked();
  s.gpx11 = Control(kExportGpx11Radio)->isChecked();
  s.speedTag = Control(kExportSpeedTagBox)->isChecked();
  s.kml = Control(kExportKmlBox)->isChecked();
  s.loc = Control(kExportLocBox)->isChecked();
  s.txt = Control(kExportTxtBox)->isChecked();
  return s;
}

bool QtExportDialog::Run(ExportOptions& options, Tour* /*tour*/, const void* owner) {
  // owner must be null or have been a QWidget pointer when it became a void pointer, since this
  // cast checks nothing.
  auto* parent = static_cast<QWidget*>(const_cast<void*>(owner));
  TourExportDialog dialog(options, parent);
  const QScreen* screen = parent != nullptr ? parent->screen() : QGuiApplication::primaryScreen();
  // A screen 320 wide gets a maximized dialog, one 321 wide a normal window.
  if (screen != nullptr && screen->size().width() <= 320) dialog.setWindowState(Qt::WindowMaximized);
  // On cancel the options stay as they were.
  if (dialog.exec() != QDialog::Accepted) return false;
  dialog.State().ApplyTo(options);
  return true;
}

}  // namespace qf
