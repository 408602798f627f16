/*
 * Shows and edits the POI store's pending point, which must be set before the sheet is built.
 * Symbol, height and GPS position go straight into that point as they change, while name,
 * description and the isolated mark stay in their widgets until accept hands them to
 * ApplyPendingPoint. Reject and deletion clear the pending point instead. Each of these endings
 * sets finished_, so that a later accept or reject leaves the store alone.
 */
#include "pois/PoiSheetDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/QtShellDialog.h"
#include "app/QtText.h"
#include "gps/GpsFix.h"
#include "platform/Services.h"
#include "platform/StringTable.h"
#include "pois/PoiEditing.h"
#include "pois/PoiStore.h"
#include "pois/QtCacheDetailsPanel.h"
#include "pois/QtDialogTexts.h"
#include "pois/QtPositionGroup.h"
#include "pois/QtSymbolImage.h"
#include "tours/Tour.h"
#include "tours/TourDocument.h"

namespace qf {

namespace {

// As an unsigned value this is 0xFFFFFFF7, with every bit but bit 3 set, so a test of single flag
// bits must rule it out first.
constexpr std::uint32_t kNoPointFlags = static_cast<std::uint32_t>(-9);
// Kept as the item's data, so the handler knows the action by this value and not by its row.
constexpr int kSetDestinationAction = 3;

PoiStore::PendingPoint& Pending() { return PoiStore::Instance().Pending(); }

// Cache listings carry their descriptions in HTML. A tag of the usual
// listing markup anywhere makes the text HTML; "<3" or "a < b" does not.
bool LooksLikeHtml(WStringView text) {
  static constexpr std::u16string_view kTags[] = {u"p",  u"br", u"ul", u"ol",     u"li",   u"div",   u"span",
                                                  u"img", u"a", u"b",  u"i",      u"u",    u"strong", u"em",
                                                  u"font", u"table", u"tr", u"td", u"hr",  u"center", u"h1",
                                                  u"h2", u"h3", u"h4", u"pre",    u"html", u"body",  u"style"};
  // Each "<" is tried in turn: skip one "/", read a lower-cased name, then require ">", "/" or
  // white space behind it. "<br/>" gives "br" and counts; "<3 you" gives "3", which matches no
  // tag; "a < b" gives no name at all.
  for (std::size_t at = text.find(u'<'); at != WStringView::npos; at = text.find(u'<', at + 1)) {
    std::size_t i = at + 1;
    if (i < text.size() && text[i] == u'/') ++i;
    WString name;
    // The limit of 8 is above the longest listed tag. A longer word such as "blockquote" stops at
    // "blockquo", and the "t" behind it fails the check of the next character.
    while (i < text.size() && name.size() < 8 &&
           ((text[i] >= u'a' && text[i] <= u'z') || (text[i] >= u'A' && text[i] <= u'Z') ||
            (text[i] >= u'1' && text[i] <= u'6'))) {
      name += static_cast<char16_t>(text[i] >= u'A' && text[i] <= u'Z' ? text[i] + 32 : text[i]);
      ++i;
    }
    // A tag cut off by the end of the text does not count.
    if (i >= text.size() || name.empty()) continue;
    const char16_t after = text[i];
    if (after != u'>' && after != u' ' && after != u'/' && after != u'\t' && after != u'\r' && after != u'\n') continue;
    for (std::u16string_view tag : kTags)
      if (name == tag) return true;
  }
  return false;
}

// The text a browser would show, without pictures (never loaded) and
// without runs of empty lines.
QString HtmlAsText(const QString& html) {
  QString text = QTextDocumentFragment::fromHtml(html).toPlainText();
  // Qt's plain text holds this character wherever a picture stood.
  text.remove(QChar::ObjectReplacementCharacter);
  text.replace(QChar::Nbsp, u' ');
  QStringList lines = text.split(u'\n');
  QStringList kept;
  for (QString& line : lines) {
    line = line.trimmed();
    // An empty line is kept only after a line with text: "a", "", "", "b" becomes "a", "", "b".
    // One left at the end is removed after the loop.
    if (line.isEmpty() && (kept.isEmpty() || kept.back().isEmpty())) continue;
    kept << line;
  }
  while (!kept.isEmpty() && kept.back().isEmpty()) kept.removeLast();
  return kept.join(u'\n');
}

}  // namespace

// Fills the widgets from the pending point first and connects the editing signals last, so that
// the filling runs none of the handlers. The widgets belong to their Qt parents, so the raw
// pointers are not deleted here.
PoiSheetDialog::PoiSheetDialog(QWidget* parent, std::function<std::optional<std::string>()> pickSymbol)
    : QDialog(parent), pickSymbol_(std::move(pickSymbol)) {
  setObjectName(QStringLiteral("PoiSheet"));
  PoiStore::PendingPoint& pending = Pending();
  QString title = QStringLiteral("GeoCache");
  if (pending.ref.tour != nullptr) title += QStringLiteral(" (") + ToQ(pending.ref.tour->name) + QStringLiteral(")");
  setWindowTitle(title);

  // A new point has just the name buffer of its reference and an empty description. For an
  // existing one that buffer is ignored and both texts are read from the tour at the record's
  // offset.
  WString storedName = pending.ref.name, storedDescription;
  if (!pending.isNew) {
    storedName.clear();
    ReadPointTexts(pending.ref.tour, pending.ref.offset, &storedName, &storedDescription);
  }

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->setSpacing(2);
  tabs_ = new QTabWidget(this);
  tabs_->setTabPosition(QTabWidget::South);
  layout->addWidget(tabs_, 1);

  // --- "Description" ---
  auto* description = new QWidget(tabs_);
  auto* grid = new QGridLayout(description);
  grid->setContentsMargins(3, 3, 3, 3);
  grid->setSpacing(3);
  symbolButton_ = new QToolButton(description);
  symbolButton_->setObjectName(QStringLiteral("Symbol"));
  symbolButton_->setIconSize(QSize(32, 32));
  symbolButton_->setFixedSize(40, 40);
  symbolEdit_ = new QLineEdit(description);
  symbolEdit_->setObjectName(QStringLiteral("SymbolName"));
  symbolEdit_->setReadOnly(true);
  nameEdit_ = new QLineEdit(description);
  nameEdit_->setObjectName(QStringLiteral("Name"));
  nameEdit_->setMaxLength(static_cast<int>(kPoiNameChars - 1));
  nameEdit_->setText(ToQ(storedName));
  actions_ = new QComboBox(description);
  actions_->setObjectName(QStringLiteral("Actions"));
  actions_->setPlaceholderText(DialogText(40248, u"Actions"));
  actions_->addItem(DialogText(40149, u"Set Destination"), kSetDestinationAction);
  // With no row selected the combo box shows its placeholder and reads like a menu.
  actions_->setCurrentIndex(-1);
  descriptionEdit_ = new QPlainTextEdit(description);
  descriptionEdit_->setObjectName(QStringLiteral("Description"));
  // A cache whose list keeps its details: the header, the hint on its own
  // and the logs around the description, which is shown without the hint.
  if (!pending.isNew) details_ = QtCacheDetailsPanel::For(pending.ref, pending.point, description);
  // Shown also keeps the part it cuts off inside the panel, where accept needs it to put the
  // description together again.
  shownDescription_ = details_ ? details_->Shown(storedDescription) : storedDescription;
  descriptionFromHtml_ = LooksLikeHtml(shownDescription_);
  descriptionEdit_->setPlainText(descriptionFromHtml_ ? HtmlAsText(ToQ(shownDescription_)) : ToQ(shownDescription_));
  // From here on a set flag means that the user edited the text; accept relies on this.
  descriptionEdit_->document()->setModified(false);
  grid->addWidget(symbolButton_, 0, 0, 2, 1);
  grid->addWidget(symbolEdit_, 0, 1);
  grid->addWidget(actions_, 0, 2);
  grid->addWidget(nameEdit_, 1, 1, 1, 2);
  // The rows below depend on what the details offer: with header, hint and logs they are 2, 3
  // (description), 4 and 5; without details the description takes row 2. Description and logs
  // share spare height 2 to 1.
  int row = 2;
  if (details_) grid->addWidget(details_->Header(), row++, 0, 1, 3);
  grid->addWidget(descriptionEdit_, row, 0, 1, 3);
  grid->setColumnStretch(1, 1);
  grid->setRowStretch(row++, 2);
  if (details_ && details_->HintRow()) grid->addWidget(details_->HintRow(), row++, 0, 1, 3);
  if (details_ && details_->Logs()) {
    grid->addWidget(details_->Logs(), row, 0, 1, 3);
    grid->setRowStretch(row++, 1);
  }
  tabs_->addTab(description, DialogText(40218, u"Description"));

  // --- "Position" ---
  auto* positionPage = new QWidget(tabs_);
  auto* pv = new QVBoxLayout(positionPage);
  pv->setContentsMargins(3, 3, 3, 3);
  pv->setSpacing(3);
  auto* top = new QHBoxLayout;
  heightEdit_ = new QLineEdit(positionPage);
  heightEdit_->setObjectName(QStringLiteral("Height"));
  heightEdit_->setValidator(new QIntValidator(-100000, 100000, heightEdit_));
  heightEdit_->setMaximumWidth(60);
  // The point holds centimetres and the field whole metres: 12345 shows as 123. The point keeps
  // its 12345 unless the field is edited.
  heightEdit_->setText(QString::number(pending.point.altitude / 100));
  top->addWidget(heightEdit_);
  top->addWidget(new QLabel(DialogText(kStrHeight, u"m height"), positionPage));
  top->addStretch(1);
  deleteButton_ = new QPushButton(DialogText(kStrDeletePoi, u"Delete POI"), positionPage);
  deleteButton_->setObjectName(QStringLiteral("DeletePoi"));
  deleteButton_->setEnabled(!pending.isNew);
  top->addWidget(deleteButton_);
  pv->addLayout(top);
  isolated_ = new QCheckBox(DialogText(kStrIsolated, u"isolated"), positionPage);
  isolated_->setObjectName(QStringLiteral("Isolated"));
  // The special value must be excluded before the bit test, since nearly all its bits are set.
  isolated_->setChecked(pending.point.flags != kNoPointFlags && (pending.point.flags & kPointStandAlone) != 0);
  pv->addWidget(isolated_);
  position_ = new QtPositionGroup(pending.point, positionPage);
  pv->addWidget(position_);
  auto* bottom = new QHBoxLayout;
  currentButton_ = new QPushButton(DialogText(kStrCurrentGpsPosition, u"Cur. GPS Position"), positionPage);
  currentButton_->setObjectName(QStringLiteral("CurrentPosition"));
  bottom->addWidget(currentButton_);
  bottom->addStretch(1);
  pv->addLayout(bottom);
  pv->addStretch(1);
  tabs_->addTab(positionPage, DialogText(kStrPosition, u"Position"));

  auto* buttons = new QDialogButtonBox(this);
  okButton_ = buttons->addButton(DialogText(kStrOk, u"OK"), QDialogButtonBox::AcceptRole);
  okButton_->setObjectName(QStringLiteral("Ok"));
  cancelButton_ = buttons->addButton(DialogText(kStrCancel, u"Cancel"), QDialogButtonBox::RejectRole);
  cancelButton_->setObjectName(QStringLiteral("Cancel"));
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &PoiSheetDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &PoiSheetDialog::reject);

  ShowSymbol();
  connect(symbolButton_, &QToolButton::clicked, this, [this] { PickSymbol(); });
  // The signal activated also fires when the same row is chosen again, so the action can be
  // repeated if accept keeps the sheet open. The destination is set first, while the point is
  // still pending; accept then saves and closes as OK does.
  connect(actions_, QOverload<int>::of(&QComboBox::activated), this, [this](int index) {
    if (actions_->itemData(index).toInt() != kSetDestinationAction) return;
    SetPendingAsDestination();
    accept();
  });
  // textEdited reports typing but not setText, so a height filled in by the program never rounds
  // the point's altitude to whole metres. An empty field or a lone "-" counts as 0.
  connect(heightEdit_, &QLineEdit::textEdited, this,
          [this](const QString& text) { Pending().point.altitude = text.toInt() * 100; });
  // Copies the fix with its full altitude in centimetres, then brings the widgets into step. The
  // point must be changed first, because the height shown is taken from it.
  connect(currentButton_, &QPushButton::clicked, this, [this] {
    const GpsPosition& fix = CurrentFix().position;
    TourPoint& p = Pending().point;
    p.lon = fix.longitude;
    p.lat = fix.latitude;
    p.altitude = fix.altitude;
    heightEdit_->setText(QString::number(p.altitude / 100));
    position_->RefreshGeographic();
  });
  // When nothing was deleted the sheet stays open and the point stays pending. After a deletion
  // the dialog still ends with the result Rejected, so callers cannot tell it from Cancel by that
  // result.
  connect(deleteButton_, &QPushButton::clicked, this, [this] {
    if (!DeletePendingPoint()) return;
    finished_ = true;
    PoiStore::Instance().ClearPending();
    QDialog::reject();
  });
  // The signal comes after the page has changed, so a refused name means switching back. The
  // blocker keeps that switch from calling this handler again, and lastPage_ stays 0.
  connect(tabs_, &QTabWidget::currentChanged, this, [this](int page) {
    // Leaving the texts of a new POI: its name must be usable.
    if (lastPage_ == 0 && page != 0 && !NameAccepted()) {
      const QSignalBlocker block(tabs_);
      tabs_->setCurrentIndex(0);
      return;
    }
    lastPage_ = page;
  });
  PlaceShellDialog(*this, parent, DialogSize::Large);
}

// Defined here because the unique_ptr member needs the complete QtCacheDetailsPanel type, which
// the header only declares.
PoiSheetDialog::~PoiSheetDialog() = default;

// Reads the pending point, so a new symbol must be stored there before the call.
void PoiSheetDialog::ShowSymbol() {
  const std::string& symbol = Pending().symbol;
  symbolButton_->setIcon(QIcon(QPixmap::fromImage(SymbolImageNamed(symbol))));
  symbolEdit_->setText(QString::fromStdString(symbol));
}

// Does nothing without a picker or a choice. The symbol is held both in the pending point and in
// its reference, and both copies must change together. A time stamp can neither be given another
// symbol nor be made from another point.
void PoiSheetDialog::PickSymbol() {
  if (!pickSymbol_) return;
  const std::optional<std::string> chosen = pickSymbol_();
  PoiStore::PendingPoint& pending = Pending();
  // A time stamp keeps its record.
  if (!chosen || pending.ref.symbol == kTimeStampSymbol || *chosen == kTimeStampSymbol) return;
  pending.symbol = *chosen;
  pending.ref.symbol = *chosen;
  ShowSymbol();
}

// Checks the names of new POIs only; an existing one passes whatever its field holds.
// CheckNewPoiName returns 0 for a usable name, otherwise the id of the message shown here. Used on
// leaving the first page and again by accept.
bool PoiSheetDialog::NameAccepted() {
  if (!Pending().isNew) return true;
  const unsigned problem = CheckNewPoiName(FromQ(nameEdit_->text()));
  if (problem == 0) return true;
  MessageBoxRequest box;
  box.text = LoadString(problem);
  box.caption = LoadString(kPoiCaptionString);
  box.icon = MessageIcon::Warning;
  ShowMessage(box);
  return false;
}

// A refused name brings the first page back, where it can be corrected. If ApplyPendingPoint
// fails, finished_ stays false and the sheet stays open, so the user can try again or cancel.
void PoiSheetDialog::accept() {
  if (finished_) return;
  if (!NameAccepted()) {
    tabs_->setCurrentIndex(0);
    return;
  }
  // "<b>Box</b>" is shown as "Box": without an edit the markup is stored again, while an edit to
  // "Box 2" stores just that plain text. Taking the field's text every time would strip the markup
  // on each OK.
  const WString edited = descriptionFromHtml_ && !descriptionEdit_->document()->isModified()
                            ? shownDescription_
                            : FromQ(descriptionEdit_->toPlainText());
  if (!ApplyPendingPoint(FromQ(nameEdit_->text()), details_ ? details_->Stored(edited) : edited, isolated_->isChecked()))
    return;
  finished_ = true;
  QDialog::accept();
}

// Escape and closing the window also arrive here through QDialog, so the pending point is dropped
// on those ways out too.
void PoiSheetDialog::reject() {
  if (!finished_) PoiStore::Instance().ClearPending();
  finished_ = true;
  QDialog::reject();
}

// Sees only keys that the focused widget did not use. All but F5 keep QDialog's own handling, such
// as Escape for reject.
void PoiSheetDialog::keyPressEvent(QKeyEvent* e) {
  // The menu bar's OK and Cancel keys.
  if (e->key() == Qt::Key_F5) {
    accept();
    return;
  }
  QDialog::keyPressEvent(e);
}

}  // namespace qf
