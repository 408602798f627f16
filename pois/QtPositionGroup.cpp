/*
 * Keeps six line edits and one TourPoint in step, in both directions. A keystroke in either group
 * goes through the point first, and the other group is then written from the point, which is the
 * state the two share. Write uses setText, which does not emit textEdited, so a recomputed field
 * starts no further round.
 */
#include "pois/QtPositionGroup.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSignalBlocker>

#include "app/QtText.h"
#include "pois/QtDialogTexts.h"

namespace qf {

QtPositionGroup::QtPositionGroup(TourPoint& point, QWidget* parent) : QWidget(parent), point_(point) {
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setHorizontalSpacing(3);
  grid->setVerticalSpacing(2);
  auto edit = [this](const char* name) {
    auto* e = new QLineEdit(this);
    e->setObjectName(QString::fromLatin1(name));
    e->setMaxLength(24);
    e->setMinimumWidth(20);
    return e;
  };
  lon_ = edit("Longitude");
  lat_ = edit("Latitude");
  easting_ = edit("Easting");
  zone_ = edit("Zone");
  // Qt's tab order follows creation, so Tab goes from northing to band although the grid places
  // the band before the northing.
  northing_ = edit("Northing");
  band_ = edit("Band");
  band_->setMaxLength(1);
  AddHeading(*grid, 0, DialogText(kStrWgs84, u"WGS84: Longitude         Latitude"), {{0, 2}, {2, 2}});
  grid->addWidget(lon_, 1, 0, 1, 2);
  grid->addWidget(lat_, 1, 2, 1, 2);
  AddHeading(*grid, 2, DialogText(kStrUtm, u"UTM: Easting    Zone     Northing"), {{0, 1}, {1, 2}, {3, 1}});
  grid->addWidget(easting_, 3, 0);
  grid->addWidget(zone_, 3, 1);
  grid->addWidget(band_, 3, 2);
  grid->addWidget(northing_, 3, 3);
  grid->setColumnStretch(0, 3);
  grid->setColumnStretch(1, 1);
  grid->setColumnStretch(2, 1);
  grid->setColumnStretch(3, 4);
  // textEdited fires for what the user types only, never for setText.
  for (QLineEdit* e : {lon_, lat_}) connect(e, &QLineEdit::textEdited, this, [this] { GeographicTyped(); });
  for (QLineEdit* e : {easting_, zone_, northing_, band_})
    connect(e, &QLineEdit::textEdited, this, [this] { UtmTyped(); });
  Refresh();
}

void QtPositionGroup::AddHeading(QGridLayout& grid, int row, const QString& text,
                                 std::initializer_list<std::pair<int, int>> columns) {
  // The heading spaces its words out for the handheld's fixed field widths;
  // the words go over their own fields instead, so that they stay there on
  // a wider window. A text whose words do not match the fields stays whole.
  static const QRegularExpression gap(QStringLiteral(" {2,}"));
  // Only runs of two or more spaces split: the WGS84 fallback gives "WGS84: Longitude" and
  // "Latitude", two words for two places.
  const QStringList words = text.trimmed().split(gap);
  if (words.size() != static_cast<qsizetype>(columns.size())) {
    grid.addWidget(new QLabel(text, this), row, 0, 1, 4);
    return;
  }
  int i = 0;
  for (const auto& [column, span] : columns) {
    auto* label = new QLabel(words[i++], this);
    label->setObjectName(QStringLiteral("Heading%1_%2").arg(row).arg(column));
    grid.addWidget(label, row, column, 1, span);
  }
}

void QtPositionGroup::Write(QLineEdit* edit, const QString& text) {
  if (edit->text() == text) return;
  // setText moves the cursor to the end, which would disturb typing in the middle of a field that
  // is written back. The old position is restored, cut to the new length: 5 becomes 3 for a
  // three-character text.
  const int cursor = edit->cursorPosition();
  edit->setText(text);
  edit->setCursorPosition(std::min(cursor, static_cast<int>(text.size())));
}

void QtPositionGroup::Refresh() {
  WriteGeographic();
  WriteUtm(UtmFieldsOf(point_));
}

// Unlike Refresh, this sends the displayed texts back through SetGeographic, so the UTM fields
// follow from what the texts say.
void QtPositionGroup::RefreshGeographic() {
  WriteGeographic();
  SetGeographic(point_, FromQ(lon_->text()), FromQ(lat_->text()));
  WriteUtm(UtmFieldsOf(point_));
}

void QtPositionGroup::WriteGeographic() {
  Write(lon_, ToQ(LongitudeText(point_)));
  Write(lat_, ToQ(LatitudeText(point_)));
}

void QtPositionGroup::WriteUtm(const UtmFields& f) {
  Write(easting_, ToQ(f.easting));
  Write(zone_, ToQ(f.zone));
  Write(northing_, ToQ(f.northing));
  Write(band_, ToQ(f.band));
}

void QtPositionGroup::GeographicTyped() {
  SetGeographic(point_, FromQ(lon_->text()), FromQ(lat_->text()));
  WriteUtm(UtmFieldsOf(point_));
}

void QtPositionGroup::UtmTyped() {
  UtmFields typed{FromQ(easting_->text()), FromQ(zone_->text()), FromQ(northing_->text()), FromQ(band_->text())};
  // SetUtm returns the fields to show, and they go back into the very group being typed in, so an
  // entry can change under the cursor.
  WriteUtm(SetUtm(point_, typed));
  WriteGeographic();
}

}  // namespace qf
