#include "pois/QtPositionGroup.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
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
  northing_ = edit("Northing");
  band_ = edit("Band");
  band_->setMaxLength(1);
  grid->addWidget(new QLabel(DialogText(kStrWgs84, u"WGS84: Longitude         Latitude"), this), 0, 0, 1, 4);
  grid->addWidget(lon_, 1, 0, 1, 2);
  grid->addWidget(lat_, 1, 2, 1, 2);
  grid->addWidget(new QLabel(DialogText(kStrUtm, u"UTM: Easting    Zone     Northing"), this), 2, 0, 1, 4);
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

void QtPositionGroup::Write(QLineEdit* edit, const QString& text) {
  if (edit->text() == text) return;
  const int cursor = edit->cursorPosition();
  edit->setText(text);
  edit->setCursorPosition(std::min(cursor, static_cast<int>(text.size())));
}

void QtPositionGroup::Refresh() {
  WriteGeographic();
  WriteUtm(UtmFieldsOf(point_));
}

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
  WriteUtm(SetUtm(point_, typed));
  WriteGeographic();
}

}  // namespace qf
