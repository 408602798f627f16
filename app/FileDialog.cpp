/*
 * Lets the user choose a device file or folder from a tree, and delete or copy one on the way. The
 * folder and name edits hold the choice: moving through the tree writes into them, and Delete,
 * Copy and OK read them back through ComposeChoice. Folders are listed one level at a time, when
 * they are expanded. After a change on the device or of the file type, CreateFolderTree reads the
 * tree again and reopens the path. Code that moves the current item itself blocks the tree's
 * signals, so that the edits keep their text.
 */
#include "app/FileDialog.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFocusEvent>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <fstream>
#include <iterator>

#include "app/QtShellDialog.h"
#include "app/QtText.h"
#include "platform/Debug.h"
#include "platform/Device.h"
#include "platform/DeviceFileSystem.h"
#include "platform/FolderTree.h"
#include "platform/MountTable.h"
#include "platform/StringTable.h"
#include "settings/Settings.h"

namespace qf {

namespace {

// FillFolder stores under this role whether an item is a folder. The key handling, the path walk
// and the edits rely on it, not on the icon.
constexpr int kIsFolderRole = Qt::UserRole;
constexpr int kButtonPixels = 21;

QIcon DeleteIcon() {
  QPixmap pixmap(kButtonPixels, kButtonPixels);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(210, 0, 0), 3, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(5, 5, 16, 16);
  p.drawLine(16, 5, 5, 16);
  return QIcon(pixmap);
}

QIcon CopyIcon() {
  QPixmap pixmap(kButtonPixels, kButtonPixels);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(Qt::black, 1));
  p.setBrush(Qt::white);
  p.drawRect(2, 2, 9, 12);  // the page
  p.setBrush(QColor(230, 190, 80));
  p.drawRect(9, 11, 10, 7);  // the folder
  p.setPen(QPen(QColor(0, 150, 0), 2, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(7, 8, 14, 14);  // the arrow into it
  p.drawLine(14, 14, 14, 10);
  p.drawLine(14, 14, 10, 14);
  return QIcon(pixmap);
}

// When the table cannot be opened the text stays empty, and the answer is an empty list of mounts.
std::vector<std::filesystem::path> ReadHostMounts() {
  std::ifstream in("/proc/self/mounts", std::ios::binary);
  std::string table;
  table.assign(std::istreambuf_iterator<char>(in), {});
  if (table.size() > kMaxMountTableBytes) table.resize(kMaxMountTableBytes);
  return HostMountPoints(table);
}

// Dot names are the host's hidden entries (and the program's part files).
bool Listed(const FileInfo& entry) { return !entry.name.empty() && entry.name.front() != u'.'; }

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

// The host file that holds the device's registry, and its lock, lie in the
// device root; on the handheld the registry is no file. They are not
// offered, so that nobody deletes the settings from here.
bool IsRegistryStore(WStringView name) {
  const WString file = FromUtf8(kRegistryFileName);
  return EqualsNoCase(name, file) || EqualsNoCase(name, file + u".lock");
}

// The scrambled settings backup in the device root (a hidden system file on
// the handheld), which brings the settings back after the registry is lost:
// not offered either.
bool IsSettingsBackup(const FileInfo& entry) {
  // The entry's name comes without a folder, so the first character of the path is left out of the
  // comparison.
  return !entry.isFolder && EqualsNoCase(entry.name, WStringView(kBackupPath).substr(1));
}

}  // namespace

// The type list, the name edit and the copy button are created before Build, which sets them up
// and places them.
FileDialog::FileDialog(DeviceFileSystem& files, const FileDialogRequest& request, const FileDialogSetting& setting,
                       QWidget* owner)
    : QDialog(owner), files_(files), setting_(setting) {
  setObjectName(QStringLiteral("FileDialog"));
  types_ = new QComboBox(this);
  name_ = new QLineEdit(this);
  copy_ = new QToolButton(this);
  Build(request);
}

// The folder-only form creates no type list, name edit or copy button. Code shared by both forms
// therefore tests name_ for null or asks ShowsFiles() before it touches them.
FileDialog::FileDialog(FolderOnly, DeviceFileSystem& files, const FileDialogRequest& request,
                       const FileDialogSetting& setting, QWidget* owner)
    : QDialog(owner), files_(files), setting_(setting) {
  setObjectName(QStringLiteral("DirDialog"));
  Build(request);
}

DirDialog::DirDialog(DeviceFileSystem& files, const FileDialogRequest& request, const FileDialogSetting& setting,
                     QWidget* owner)
    : FileDialog(FolderOnly{}, files, request, setting, owner) {}

// Gives the owner's window the title it had before Build replaced it.
FileDialog::~FileDialog() {
  if (titled_ != nullptr) titled_->setWindowTitle(ownerTitle_);
}

void FileDialog::Build(const FileDialogRequest& request) {
  QString title = ToQ(request.title);
  if (title.isEmpty())
    title = ShowsFiles() ? ShellText(64, "Select file") : ShellText(kSelectFolderTitle, "Select Folder");
  setWindowTitle(title);
  // The main window carries the dialog's title while it is open, as on the
  // handheld, whose dialogs cover it.
  if (parentWidget() != nullptr && parentWidget()->window() != nullptr &&
      dynamic_cast<FileDialog*>(parentWidget()->window()) == nullptr) {
    // Skipped when the parent's window is itself a FileDialog, as for the folder choice opened by
    // CopyChosen: that dialog keeps its own title and titled_ stays unset.
    titled_ = parentWidget()->window();
    ownerTitle_ = titled_->windowTitle();
    titled_->setWindowTitle(title);
  }

  auto* layout = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  int row = 0;
  folder_ = new QLineEdit(this);
  folder_->setObjectName(QStringLiteral("1033"));
  folder_->setMaxLength(static_cast<int>(kFileDialogEditChars));
  delete_ = new QToolButton(this);
  delete_->setObjectName(QStringLiteral("2116"));
  delete_->setIcon(DeleteIcon());
  delete_->setIconSize(QSize(kButtonPixels, kButtonPixels));
  delete_->setToolTip(ShellText(40117, "Delete"));
  if (ShowsFiles()) {
    types_->setObjectName(QStringLiteral("1140"));
    types_->setToolTip(ShellText(kFileTypeLabel, "File type"));
    typeList_ = ParseFileTypes(request.filter);
    // One entry for each type and in the same order, so an index of the box is also an index into
    // typeList_.
    for (const FileType& type : typeList_) types_->addItem(ToQ(type.description));
    grid->addWidget(types_, row++, 0, 1, 2);
    name_->setObjectName(QStringLiteral("1005"));
    name_->setMaxLength(static_cast<int>(kFileDialogEditChars));
    name_->setText(ToQ(request.proposedName));
    copy_->setObjectName(QStringLiteral("2118"));
    copy_->setIcon(CopyIcon());
    copy_->setIconSize(QSize(kButtonPixels, kButtonPixels));
    copy_->setToolTip(ShellText(kCopyText, "Copy"));
    grid->addWidget(name_, row, 0);
    grid->addWidget(copy_, row++, 1);
    connect(copy_, &QToolButton::clicked, this, [this] { CopyChosen(); });
    // activated is emitted for the user's choice only. The setCurrentIndex calls below do not run
    // PickType, and so do not build the tree an extra time.
    connect(types_, qOverload<int>(&QComboBox::activated), this, [this](int index) { PickType(index); });
  }
  grid->addWidget(folder_, row, 0);
  grid->addWidget(delete_, row++, 1);
  grid->setColumnStretch(0, 1);
  layout->addLayout(grid);
  tree_ = new QTreeWidget(this);
  tree_->setObjectName(QStringLiteral("101"));
  tree_->setHeaderHidden(true);
  tree_->setColumnCount(1);
  tree_->setRootIsDecorated(true);
  tree_->setUniformRowHeights(true);
  // The style's own step, kept before any resize halves it; resizeEvent starts from this value
  // each time, so the halving does not add up.
  indentation_ = tree_->indentation();
  layout->addWidget(tree_, 1);
  buttons_ = ShellButtons(*this);
  layout->addWidget(buttons_);

  connect(delete_, &QToolButton::clicked, this, [this] { DeleteChosen(); });
  connect(tree_, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) {
    item->setIcon(0, style()->standardIcon(QStyle::SP_DirOpenIcon));
    // Children are read at the first expansion, and again after a collapse has removed them.
    // WalkPath depends on this handler to fill each folder it opens.
    if (item->childCount() == 0) FillFolder(item);
  });
  connect(tree_, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* item) {
    item->setIcon(0, style()->standardIcon(QStyle::SP_DirClosedIcon));
    // Read again at the next expansion.
    const QList<QTreeWidgetItem*> children = item->takeChildren();
    // takeChildren hands the items over to the caller, so they have to be deleted here.
    qDeleteAll(children);
  });
  connect(tree_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* current) {
    // There may be no current item, for instance after the tree is emptied; the edits then keep
    // their text.
    if (current != nullptr) ShowItemInEdits(current);
  });
  connect(tree_, &QTreeWidget::itemDoubleClicked, this, [this] {
    // The first click may have put a file's name into the edit. Clearing it leaves the folder edit
    // as the whole choice.
    if (name_ != nullptr) name_->clear();
  });
  tree_->installEventFilter(this);
  folder_->installEventFilter(this);
  if (request.kind == FileDialogRequest::Kind::Open && !request.allowFolder && name_ != nullptr) {
    // Opening needs a file.
    auto update = [this] { OkButton()->setEnabled(!name_->text().isEmpty()); };
    connect(name_, &QLineEdit::textChanged, this, update);
    // Run once by hand, because the proposed name was set before the connection existed.
    update();
  }

  filterIndex_ = request.filterIndex;
  if (ShowsFiles()) {
    // An index outside the list leaves patterns_ empty, and empty patterns match nothing: the tree
    // then shows folders only, until a type is picked.
    if (filterIndex_ >= 0 && static_cast<std::size_t>(filterIndex_) < typeList_.size()) {
      types_->setCurrentIndex(filterIndex_);
      patterns_ = typeList_[static_cast<std::size_t>(filterIndex_)].patterns;
    } else {
      types_->setCurrentIndex(-1);  // no type, no files
    }
  }
  folder_->setText(ToQ(request.folder.substr(0, kFileDialogEditChars)));
  folder_->setCursorPosition(static_cast<int>(folder_->text().size()));
  if (name_ != nullptr) name_->setCursorPosition(static_cast<int>(name_->text().size()));
  // Comes after patterns_ is set, since FillFolder filters the files by it.
  CreateFolderTree(request.folder);
  if (request.kind == FileDialogRequest::Kind::Save && name_ != nullptr) {
    // Naming a new file: the proposed name is ready to be typed over.
    name_->setFocus();
    name_->selectAll();
  } else {
    tree_->setFocus();
  }
}

QPushButton* FileDialog::OkButton() const { return OkButtonOf(buttons_); }
QPushButton* FileDialog::CancelButton() const { return CancelButtonOf(buttons_); }

const std::vector<std::filesystem::path>& FileDialog::HostMounts() {
  // Read when first needed and then kept for this dialog, so a mount made while it is open goes
  // unnoticed. A table supplied with the setting is used instead of the host's.
  if (!setting_.hostMounts) setting_.hostMounts = ReadHostMounts();
  return *setting_.hostMounts;
}

// Only the first component of each listed folder counts. "\Tours;\Storage Card\Maps" lets "Tours"
// and "Storage Card" through; an empty list or "\" lets through any name.
bool FileDialog::TopLevelShown(WStringView name) const {
  if (setting_.deviceFolders == u"\\" || setting_.deviceFolders.empty()) return true;
  WStringView rest = setting_.deviceFolders;
  while (!rest.empty()) {
    const std::size_t cut = rest.find(u';');
    WStringView folder = rest.substr(0, cut);
    while (!folder.empty() && IsSeparator(folder.front())) folder.remove_prefix(1);
    const WStringView first = folder.substr(0, folder.find_first_of(u"\\/"));
    if (!first.empty() && EqualsNoCase(first, name)) return true;
    if (cut == WStringView::npos) break;
    rest.remove_prefix(cut + 1);
  }
  return false;
}

WString FileDialog::PathOf(const QTreeWidgetItem* item) const {
  WString path;
  // Climbs from the item to the top and puts each name in front: "x.gpx" becomes "\x.gpx", then
  // "\Tours\x.gpx". A null item stands for the root and gives "\".
  for (const QTreeWidgetItem* at = item; at != nullptr; at = at->parent()) path = u"\\" + FromQ(at->text(0)) + path;
  return path.empty() ? WString(u"\\") : path;
}

// A null parent means the top level. Only items already in the tree are searched; nothing is read
// from the device.
QTreeWidgetItem* FileDialog::ChildNamed(QTreeWidgetItem* parent, WStringView name, bool foldersOnly) const {
  const int count = parent != nullptr ? parent->childCount() : tree_->topLevelItemCount();
  for (int i = 0; i < count; ++i) {
    QTreeWidgetItem* child = parent != nullptr ? parent->child(i) : tree_->topLevelItem(i);
    if (foldersOnly && !child->data(0, kIsFolderRole).toBool()) continue;
    if (EqualsNoCase(FromQ(child->text(0)), name)) return child;
  }
  return nullptr;
}

// Follows the path's components down from the root, taking either kind of slash and runs of them.
// If "\Tours\2020\May" ends at a missing "May", partial gives the item "2020" and otherwise null.
// Null also comes back for the root itself, and when not even the first component is found.
QTreeWidgetItem* FileDialog::WalkPath(WStringView path, bool foldersOnly, bool expand, bool partial) const {
  QTreeWidgetItem* at = nullptr;
  WStringView rest = path;
  while (!rest.empty()) {
    while (!rest.empty() && IsSeparator(rest.front())) rest.remove_prefix(1);
    if (rest.empty()) break;
    const std::size_t cut = rest.find_first_of(u"\\/");
    QTreeWidgetItem* next = ChildNamed(at, rest.substr(0, cut), foldersOnly);
    if (next == nullptr) return partial ? at : nullptr;
    // The itemExpanded handler reads the children during this call, and the next round searches
    // them. With the tree's signals blocked, the walk would stop below the first folder not yet
    // filled.
    if (expand) next->setExpanded(true);  // fills it
    at = next;
    rest = cut == WStringView::npos ? WStringView() : rest.substr(cut);
  }
  return at;
}

// Opens nothing, so a path inside a folder that has not been expanded is not found.
QTreeWidgetItem* FileDialog::ItemOf(WStringView path) const { return WalkPath(path, false, false, false); }

void FileDialog::CreateFolderTree(WStringView path) {
  {
    // Keeps the removal of the items from reaching the edits through currentItemChanged.
    const QSignalBlocker block(tree_);
    tree_->clear();
  }
  FillFolder(nullptr);
  // A tree without a current item would make its first item current when
  // it gets the focus, and show that in the edits.
  if (tree_->topLevelItemCount() > 0) {
    const QSignalBlocker block(tree_);
    // NoUpdate makes the item current without selecting it.
    tree_->setCurrentItem(tree_->topLevelItem(0), 0, QItemSelectionModel::NoUpdate);
  }
  // Outside both blocks, because opening the path needs the itemExpanded signal.
  ExpandToPath(path);
}

void FileDialog::FillFolder(QTreeWidgetItem* parent) {
  const WString folder = parent != nullptr ? PathOf(parent) : WString(u"\\");
  std::vector<FileInfo> entries;
  const FileStatus status = files_.ListFolder(folder, u"*.*", entries);
  if (!status) {
    // Taken as an empty folder: it loses its expansion marker and nothing is logged. Other errors
    // go to the debug output and leave the marker as it is.
    if (status.error == FileError::NoMoreFiles) {
      if (parent != nullptr) parent->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicator);
    } else {
      DebugPrint("FileDialog: %s cannot be listed (%s)", ToUtf8(folder).c_str(), FileErrorName(status.error));
    }
    return;
  }
  // The root already ends with a backslash: "\" stays "\", while "\Tours" becomes "\Tours\".
  const WString base = folder == u"\\" ? folder : folder + u"\\";
  bool any = false;
  for (const FileInfo& entry : entries) {
    if (!Listed(entry)) continue;
    // These names are hidden at the top level only; an entry of the same name in a deeper folder
    // is listed.
    if (parent == nullptr && (!TopLevelShown(entry.name) || IsRegistryStore(entry.name) || IsSettingsBackup(entry)))
      continue;
    if (!entry.isFolder && (!ShowsFiles() || !MatchesFileType(entry.name, patterns_))) continue;
    auto* item = new QTreeWidgetItem;
    item->setText(0, ToQ(entry.name));
    item->setData(0, kIsFolderRole, entry.isFolder);
    if (entry.isFolder) {
      item->setIcon(0, style()->standardIcon(QStyle::SP_DirClosedIcon));
      // Looks one level ahead so that only folders with something to show get a marker. This costs
      // one more listing for each folder shown.
      item->setChildIndicatorPolicy(FolderHasEntries(base + entry.name) ? QTreeWidgetItem::ShowIndicator
                                                                        : QTreeWidgetItem::DontShowIndicator);
    } else {
      item->setIcon(0, style()->standardIcon(QStyle::SP_FileIcon));
    }
    if (parent != nullptr)
      parent->addChild(item);
    else
      tree_->addTopLevelItem(item);
    any = true;
  }
  // The folder had entries, but none passed the filters, so there is nothing to expand.
  if (parent != nullptr && !any) parent->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicator);
}

// Applies the same tests as FillFolder does below the top level, so that the marker agrees with
// what an expansion will show. The two have to change together. A folder that cannot be listed
// counts as empty.
bool FileDialog::FolderHasEntries(WStringView folder) const {
  std::vector<FileInfo> entries;
  if (!files_.ListFolder(folder, u"*.*", entries)) return false;
  for (const FileInfo& entry : entries) {
    if (!Listed(entry)) continue;
    if (entry.isFolder || (ShowsFiles() && MatchesFileType(entry.name, patterns_))) return true;
  }
  return false;
}

void FileDialog::ExpandToPath(WStringView path) {
  // As far as the tree holds the path's folders, each one opened.
  QTreeWidgetItem* at = WalkPath(path, true, true, true);
  // The root, or a path whose first folder is not in the tree: the current item stays where it
  // was.
  if (at == nullptr) return;
  // The keys go on from the folder reached; it is not selected, and the
  // edits keep what they hold.
  const QSignalBlocker block(tree_);
  tree_->setCurrentItem(at, 0, QItemSelectionModel::NoUpdate);
  // At the top, so that what the folder holds shows below it.
  tree_->scrollToItem(at, QAbstractItemView::PositionAtTop);
}

// A folder changes only the folder edit, so a name already typed survives while the user looks for
// a place to save. For "\Tours\x.gpx" the name edit gets "x.gpx" and the folder edit "\Tours\".
void FileDialog::ShowItemInEdits(QTreeWidgetItem* item) {
  const bool isFolder = item->data(0, kIsFolderRole).toBool();
  WString path;
  if (isFolder) {
    path = PathOf(item);
  } else {
    if (name_ != nullptr) {
      name_->setText(item->text(0));
      name_->setCursorPosition(static_cast<int>(name_->text().size()));
    }
    path = item->parent() != nullptr ? PathOf(item->parent()) + u"\\" : WString(u"\\");
  }
  folder_->setText(ToQ(path));
  folder_->setCursorPosition(static_cast<int>(folder_->text().size()));
}

void FileDialog::PickType(int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= typeList_.size()) return;
  filterIndex_ = index;
  patterns_ = typeList_[static_cast<std::size_t>(index)].patterns;
  // The patterns decide both the files listed and the folders' markers, so the whole tree is read
  // again. It opens at the folder now in the edit.
  CreateFolderTree(FromQ(folder_->text()));
}

// Runs when the folder edit loses the focus, on Enter in it, and from accept() while it still has
// the focus. An empty edit is left alone.
void FileDialog::FolderEditLeft() {
  const WString text = FromQ(folder_->text());
  if (text.empty()) return;
  // Checked before CreateFolderPath, so that no folder is created on the way to a path that does
  // not resolve.
  if (!IsReachable(files_, text)) {
    Tell(kFolderRefusedText, {text}, MessageIcon::Warning);
    return;
  }
  // On true the tree is read again from the device; on false the existing tree is only opened as
  // far as it holds the path.
  if (CreateFolderPath(files_, text))
    CreateFolderTree(text);
  else
    ExpandToPath(text);
}

void FileDialog::resizeEvent(QResizeEvent* event) {
  // Each level took the style's full step: on a handheld's screen a file
  // five folders deep (\Host\home\...\Downloads) had room for a few letters.
  tree_->setIndentation(width() <= kNarrowScreenWidth ? indentation_ / 2 : indentation_);
  QDialog::resizeEvent(event);
}

bool FileDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == folder_) {
    if (event->type() == QEvent::FocusIn) {
      folderFocus_ = true;
    } else if (event->type() == QEvent::FocusOut && folderFocus_) {
      // Cleared first: FolderEditLeft may show a message box, and a further loss of focus must not
      // start the same check again.
      folderFocus_ = false;
      FolderEditLeft();
    } else if (event->type() == QEvent::KeyPress) {
      const int key = static_cast<QKeyEvent*>(event)->key();
      if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        // Enter opens the typed folder; OK stays for the button.
        FolderEditLeft();
        // Consumed here, or the dialog would take Enter as a press of its default button.
        return true;
      }
    }
  } else if (watched == tree_ && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    QTreeWidgetItem* item = tree_->currentItem();
    // Left and the digit keys open a closed folder and close an open one, while Right only opens.
    // On a file these keys do nothing, yet they are consumed, so the tree's own key handling does
    // not see them.
    const bool toggle = key == Qt::Key_Left || (key >= Qt::Key_0 && key <= Qt::Key_9);
    if (item != nullptr && (toggle || key == Qt::Key_Right)) {
      if (item->data(0, kIsFolderRole).toBool()) item->setExpanded(toggle ? !item->isExpanded() : true);
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void FileDialog::Tell(unsigned textId, std::initializer_list<WStringView> args, MessageIcon icon) {
  MessageBoxRequest box;
  box.text = FormatText(LoadString(textId), args);
  box.caption = FromQ(windowTitle());
  box.icon = icon;
  box.topMost = true;
  ShowMessage(box);
}

// On true the user has already been told why, and the caller just returns. An unreachable path
// gets its own text in place of textId. The message names the path without its trailing backslash.
bool FileDialog::Refused(WStringView path, unsigned textId) {
  const Protection protection = ProtectionOf(files_, path, HostMounts());
  if (protection == Protection::None) return false;
  Tell(protection == Protection::Unreachable ? kFolderRefusedText : textId, {WithoutTrailingSeparator(path)},
       MessageIcon::Warning);
  return true;
}

void FileDialog::DeleteChosen() {
  const WString folder = FromQ(folder_->text());
  const WString name = name_ != nullptr ? FromQ(name_->text()) : WString();
  const WString path = ComposeChoice(folder, name);
  const bool isFile = !name.empty();
  // With an empty name ComposeChoice answers "\Tours\"; the folder to delete is then "\Tours".
  const WString target = isFile ? path : WithoutTrailingSeparator(path);
  // Protected targets are turned away before the question is asked.
  if (Refused(target, kCannotDeleteText)) return;
  MessageBoxRequest question;
  question.text = FormatText(LoadString(isFile ? 40225 : 40226), {target});
  question.caption = LoadString(40117);
  question.buttons = MessageButtons::YesNo;
  question.icon = MessageIcon::Question;
  question.defaultButton = 1;
  question.topMost = true;
  if (ShowMessage(question) != MessageAnswer::Yes) return;
  if (isFile) {
    if (!files_.DeleteFile(target)) Tell(kDeleteFailedText, {target}, MessageIcon::Error);
    CreateFolderTree(folder);
    // The name belonged to the file just handled, so OK must not answer with it. Clearing it also
    // disables OK where opening needs a file.
    name_->clear();
  } else {
    DeleteFolderTree(files_, target);
    // Whether the folder is still there decides about the message, not a result of the deletion.
    if (files_.Exists(target)) Tell(kDeleteFailedText, {target}, MessageIcon::Error);
    // Once the target is gone, the walk ends at the deepest folder still present, usually its
    // parent, and opens the tree there.
    CreateFolderTree(target);
    folder_->setText(QStringLiteral("\\"));
  }
}

void FileDialog::CopyChosen() {
  const WString name = FromQ(name_->text());
  const WString source = ComposeChoice(FromQ(folder_->text()), name);
  // The protection test applies to copying a whole folder, which is what an empty name means; a
  // single file goes on without it.
  if (name.empty() && Refused(source, kCannotDeleteText)) return;
  std::optional<WString> chosen;
  // When set, this function supplies the target folder in place of the nested dialog.
  if (chooseCopyTarget) {
    chosen = chooseCopyTarget(this);
  } else {
    FileDialogRequest request;
    request.kind = FileDialogRequest::Kind::Folder;
    request.title = LoadString(kSelectFolderTitle);
    // The nested dialog has this one as its owner and gets a copy of the same settings, including
    // the host mounts if they have been read.
    if (auto answer = RunFileDialog(files_, request, setting_, this)) chosen = answer->path;
  }
  if (!chosen) return;
  // A file keeps its name in the chosen folder: "\Maps" and "x.gpx" give "\Maps\x.gpx".
  const WString target = name.empty() ? WithoutTrailingSeparator(*chosen) : ComposeChoice(*chosen, name);
  bool copied = true;
  {
    // The inner block ends the wait cursor before a message can be shown.
    WaitCursorScope wait;
    if (!name.empty()) {
      copied = static_cast<bool>(files_.CopyFile(source, target, true));
    } else {
      CopyFolderTree(files_, source, target);
    }
  }
  if (!copied) Tell(kCopyFailedText, {source, target}, MessageIcon::Error);
  CreateFolderTree(target);
}

void FileDialog::accept() {
  // OK can be reached while the folder edit still has the focus, so the typed folder is handled
  // now. Clearing the flag keeps the later loss of focus from doing it again.
  if (folderFocus_) {
    folderFocus_ = false;
    FolderEditLeft();
  }
  const WString path = ComposeChoice(FromQ(folder_->text()), name_ != nullptr ? FromQ(name_->text()) : WString());
  // Tests folder and name together, because a name typed as a whole path replaces the folder. A
  // refusal keeps the dialog open and sets no result.
  if (!IsReachable(files_, path)) {
    Tell(kFolderRefusedText, {path}, MessageIcon::Warning);
    return;
  }
  FileDialogResult result;
  result.path = path;
  // The index as requested or last picked; the folder-only form answers 0.
  result.filterIndex = ShowsFiles() ? filterIndex_ : 0;
  result_ = result;
  QDialog::accept();
}

// Runs modally and answers with nothing unless the dialog was accepted. The result is taken out
// before the dialog is destroyed at the return, which also gives the owner's window its title
// back.
std::optional<FileDialogResult> RunFileDialog(DeviceFileSystem& files, const FileDialogRequest& request,
                                              const FileDialogSetting& setting, QWidget* owner) {
  std::unique_ptr<FileDialog> dialog;
  if (request.kind == FileDialogRequest::Kind::Folder)
    dialog = std::make_unique<DirDialog>(files, request, setting, owner);
  else
    dialog = std::make_unique<FileDialog>(files, request, setting, owner);
  PlaceShellDialog(*dialog, owner, DialogSize::Large);
  if (dialog->exec() != QDialog::Accepted) return std::nullopt;
  return dialog->Result();
}

}  // namespace qf
