#pragma once
// The two position groups of the POI sheet's "Position" page and of the
// coordinate entry dialog: longitude and latitude (WGS84), and easting,
// zone, northing and band (UTM). A change typed into one group recomputes
// the other; what the group writes itself recomputes nothing.

#include <QWidget>
#include <initializer_list>
#include <utility>

#include "pois/PositionEntry.h"
#include "tours/TourFormat.h"

class QGridLayout;
class QLineEdit;

namespace qf {

class QtPositionGroup final : public QWidget {
 public:
  // Edits point in place (it must outlive the group).
  QtPositionGroup(TourPoint& point, QWidget* parent);

  // Both groups from the point.
  void Refresh();
  // The geographic texts from the point, the UTM group from those texts.
  void RefreshGeographic();

  QLineEdit* Longitude() const { return lon_; }
  QLineEdit* Latitude() const { return lat_; }
  QLineEdit* Easting() const { return easting_; }
  QLineEdit* Zone() const { return zone_; }
  QLineEdit* Northing() const { return northing_; }
  QLineEdit* Band() const { return band_; }

 private:
  void GeographicTyped();
  void UtmTyped();
  void WriteUtm(const UtmFields& f);
  void WriteGeographic();
  static void Write(QLineEdit* edit, const QString& text);
  // The heading's words over the fields of row + 1 at the given (column,
  // span) places.
  void AddHeading(QGridLayout& grid, int row, const QString& text,
                  std::initializer_list<std::pair<int, int>> columns);

  TourPoint& point_;
  QLineEdit* lon_;
  QLineEdit* lat_;
  QLineEdit* easting_;
  QLineEdit* zone_;
  QLineEdit* northing_;
  QLineEdit* band_;
};

}  // namespace qf
