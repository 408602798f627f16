/*
 * Builds the widgets that surround a cache's description: a header label, a row with the hint and
 * its decode button, and a read-only box of logs. For loads the details and yields a panel only if
 * there are some. Shown and Stored work as a pair around the editing of the description, one
 * taking the hint part off and the other putting it back.
 */
#include "pois/QtCacheDetailsPanel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>

#include "app/QtText.h"
#include "io/CacheDescription.h"
#include "io/CacheStatus.h"
#include "platform/Services.h"
#include "pois/FieldNotes.h"
#include "pois/QtDialogTexts.h"
#include "pois/VisitDialog.h"
#include "tours/Tour.h"

namespace qf {

namespace {

enum : unsigned {
  kStrHint = 41408,
  kStrDecode = 41409,
  kStrEncode = 41410,
  kStrLogs = 41411,
  kStrNo = 41412,
};

}  // namespace

// Returns null without a tour or without details for this point. The widgets are children of
// parent and not of the panel, so they live as long as the parent does.
std::unique_ptr<QtCacheDetailsPanel> QtCacheDetailsPanel::For(const PointRef& ref, const TourPoint& point,
                                                              QWidget* parent) {
  if (ref.tour == nullptr) return nullptr;
  // The one point's records of its list's details, not the whole list's.
  const std::optional<CacheDetails> details =
      CacheDetailsList::LoadOne(ref.tour->path, ref.offset, point.lat, point.lon);
  if (!details) return nullptr;
  FieldNotes notes(FieldNotesLocation());
  notes.Load();
  WString lastVisit;
  if (const Visit* visit = notes.LatestVisit(details->code)) {
    static constexpr std::pair<VisitType, unsigned> kTexts[] = {{VisitType::Found, kStrFoundIt},
                                                               {VisitType::DidNotFind, kStrDidNotFind},
                                                               {VisitType::Note, kStrWriteNote},
                                                               {VisitType::NeedsMaintenance, kStrNeedsMaintenance}};
    // Starts with the visit's own text, so a type that the table does not list still gets a name;
    // listed types take the dialog text instead.
    WString type(visit->TypeText());
    for (const auto& [t, id] : kTexts)
      if (t == visit->type) type = FromQ(DialogText(id, visit->TypeText().data()));
    lastVisit = type + u" " + FromUtf8(FormatVisitTime(visit->utcSeconds).substr(0, 10));
  }
  return std::unique_ptr<QtCacheDetailsPanel>(new QtCacheDetailsPanel(*details, parent, lastVisit));
}

QtCacheDetailsPanel::QtCacheDetailsPanel(CacheDetails details, QWidget* parent, WStringView lastVisit)
    : details_(std::move(details)) {
  WString header = CacheHeaderLine(details_);
  const WString attributes = AttributesLine(details_, FromQ(DialogText(kStrNo, u"no")));
  if (!attributes.empty()) header += u"\n" + attributes;
  if (!lastVisit.empty()) header += u"\n\u2714 " + WString(lastVisit);
  header_ = new QLabel(ToQ(header), parent);
  header_->setObjectName(QStringLiteral("CacheHeader"));
  header_->setWordWrap(true);
  QFont small = header_->font();
  // pixelSize is -1 for a font sized in points, and 11 is used then. Otherwise the size drops by
  // one but not below 9: 13 gives 12, and 9 stays 9.
  small.setPixelSize(std::max(9, small.pixelSize() > 0 ? small.pixelSize() - 1 : 11));
  header_->setFont(small);

  // Without a hint no row is built, so the sheet has to test for the row before placing it.
  if (!details_.hint.empty()) {
    hintRow_ = new QWidget(parent);
    hintRow_->setObjectName(QStringLiteral("HintRow"));
    auto* row = new QHBoxLayout(hintRow_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(3);
    auto* label = new QLabel(DialogText(kStrHint, u"Hint:"), hintRow_);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    hintText_ = new QLabel(hintRow_);
    hintText_->setObjectName(QStringLiteral("Hint"));
    hintText_->setWordWrap(true);
    hintText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    decode_ = new QPushButton(hintRow_);
    decode_->setObjectName(QStringLiteral("DecodeHint"));
    // Push buttons in a dialog are auto-default, so Enter could otherwise toggle the hint.
    decode_->setAutoDefault(false);
    row->addWidget(label);
    row->addWidget(hintText_, 1);
    row->addWidget(decode_, 0, Qt::AlignTop);
    // The choice is remembered per cache code, so a hint once decoded is decoded again the next
    // time. It must be known before ShowHint, which picks text and caption by it.
    decoded_ = DecodedHints(Reg()).IsDecoded(details_.code);
    // The handler uses the panel itself, which must therefore live as long as the button can be
    // clicked.
    QObject::connect(decode_, &QPushButton::clicked, hintRow_, [this] {
      decoded_ = !decoded_;
      DecodedHints(Reg()).SetDecoded(details_.code, decoded_);
      ShowHint();
    });
    ShowHint();
  }

  const WString logs = LogsText(details_);
  if (!logs.empty()) {
    logs_ = new QPlainTextEdit(parent);
    logs_->setObjectName(QStringLiteral("Logs"));
    logs_->setReadOnly(true);
    logs_->setPlaceholderText(DialogText(kStrLogs, u"Logs"));
    QString text = ToQ(logs);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    logs_->setPlainText(DialogText(kStrLogs, u"Logs") + QStringLiteral(":\n") + text);
  }
}

QtCacheDetailsPanel::~QtCacheDetailsPanel() = default;

// The details hold the hint in clear text, and Rot13 is applied only for display: "tree" appears
// as "gerr". The button names what a click will do, not the current state.
void QtCacheDetailsPanel::ShowHint() {
  hintText_->setText(ToQ(decoded_ ? details_.hint : Rot13(details_.hint)));
  decode_->setText(decoded_ ? DialogText(kStrEncode, u"Encode") : DialogText(kStrDecode, u"Decode"));
}

// Relies on the shown text being the unchanged beginning of the stored one: of 120 characters with
// 90 shown, the last 30 become the tail. A different or longer text would make the cut wrong.
WString QtCacheDetailsPanel::Shown(WStringView stored) {
  WString shown = DescriptionWithoutHint(stored, details_);
  tail_ = WString(stored.substr(shown.size()));
  return shown;
}

// Needs an earlier call of Shown for the same description, which sets the tail. An unedited text
// gives back exactly what was stored.
WString QtCacheDetailsPanel::Stored(WStringView edited) const { return WString(edited) + tail_; }

}  // namespace qf
