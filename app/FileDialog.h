#pragma once
// The program's own file dialog ("FileDialog") and its folder variant
// ("DirDialog"): the device's folders as a tree read one level at a time,
// the folder being looked at in an edit, the file types, and Delete and
// Copy of the chosen file or folder on the spot. Typing a folder that does
// not exist and leaving the edit creates it. Everything goes through the
// device file system, so paths read as the device shows them ("\Storage
// Card\Tours", "\Host\home") and nothing outside the device root and its
// mounts can be reached.

#include <QDialog>
#include <filesystem>
#include <optional>
#include <vector>

#include "app/FileChoice.h"
#include "platform/Services.h"

class QComboBox;
class QDialogButtonBox;
class QLineEdit;
class QPushButton;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace qf {

class DeviceFileSystem;

// What the dialog is given beyond the request.
struct FileDialogSetting {
  // "\" or the device's fixed folder list ("\Brisko SD Card\Quillfer;..."):
  // the top level then shows only those folders' first elements.
  WString deviceFolders = u"\\";
  // The host's mount points (Delete refuses them and what holds them);
  // empty: read /proc/self/mounts.
  std::optional<std::vector<std::filesystem::path>> hostMounts;
};

class FileDialog : public QDialog {
 public:
  // A file dialog (request.kind Open or Save).
  FileDialog(DeviceFileSystem& files, const FileDialogRequest& request, const FileDialogSetting& setting = {},
             QWidget* owner = nullptr);
  ~FileDialog() override;

  QTreeWidget* Tree() const { return tree_; }
  QLineEdit* FolderEdit() const { return folder_; }
  QLineEdit* NameEdit() const { return name_; }   // null in a DirDialog
  QComboBox* TypeList() const { return types_; }  // null in a DirDialog
  QToolButton* DeleteButton() const { return delete_; }
  QToolButton* CopyButton() const { return copy_; }  // null in a DirDialog
  QPushButton* OkButton() const;
  QPushButton* CancelButton() const;

  // The answer after OK.
  const std::optional<FileDialogResult>& Result() const { return result_; }
  // The type chosen last (also after Cancel).
  int FilterIndex() const { return filterIndex_; }
  // The tree item of a device path, if it is shown ("\Storage Card\Tours").
  QTreeWidgetItem* ItemOf(WStringView path) const;
  // The item of a name below parent (null: the top level), or null.
  QTreeWidgetItem* ChildNamed(QTreeWidgetItem* parent, WStringView name, bool foldersOnly) const;
  // Follows the path's elements from the top level; expand opens (and so
  // reads) each folder reached; partial answers the deepest item reached
  // instead of null when an element is missing.
  QTreeWidgetItem* WalkPath(WStringView path, bool foldersOnly, bool expand, bool partial) const;
  // The device path of a tree item (a folder without, a file with its name).
  WString PathOf(const QTreeWidgetItem* item) const;
  // How the folder dialog that Copy opens is run (tests replace it): the
  // chosen folder, ending with a backslash, or nothing.
  std::function<std::optional<WString>(QWidget* owner)> chooseCopyTarget;

  void accept() override;

 protected:
  struct FolderOnly {};
  FileDialog(FolderOnly, DeviceFileSystem& files, const FileDialogRequest& request, const FileDialogSetting& setting,
             QWidget* owner);
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Build(const FileDialogRequest& request);
  bool ShowsFiles() const { return name_ != nullptr; }
  void CreateFolderTree(WStringView path);
  void FillFolder(QTreeWidgetItem* parent);
  bool FolderHasEntries(WStringView folder) const;
  void ExpandToPath(WStringView path);
  void ShowItemInEdits(QTreeWidgetItem* item);
  void PickType(int index);
  void FolderEditLeft();
  void DeleteChosen();
  void CopyChosen();
  bool Refused(WStringView path, unsigned textId);
  void Tell(unsigned textId, std::initializer_list<WStringView> args, MessageIcon icon);
  const std::vector<std::filesystem::path>& HostMounts();
  bool TopLevelShown(WStringView name) const;

  DeviceFileSystem& files_;
  FileDialogSetting setting_;
  std::vector<FileType> typeList_;
  WString patterns_;
  int filterIndex_ = 0;
  int indentation_ = 0;  // the style's step from a folder to what it holds
  bool folderFocus_ = false;
  QString ownerTitle_;
  QWidget* titled_ = nullptr;
  QComboBox* types_ = nullptr;
  QLineEdit* name_ = nullptr;
  QLineEdit* folder_ = nullptr;
  QToolButton* copy_ = nullptr;
  QToolButton* delete_ = nullptr;
  QTreeWidget* tree_ = nullptr;
  QDialogButtonBox* buttons_ = nullptr;
  std::optional<FileDialogResult> result_;
};

// The folder variant: no files, no types, no Copy.
class DirDialog final : public FileDialog {
 public:
  DirDialog(DeviceFileSystem& files, const FileDialogRequest& request, const FileDialogSetting& setting = {},
            QWidget* owner = nullptr);
};

// Runs the dialog the request asks for over owner, modally, placed as the
// shell's dialogs are: the answer, or nothing after Cancel.
std::optional<FileDialogResult> RunFileDialog(DeviceFileSystem& files, const FileDialogRequest& request,
                                              const FileDialogSetting& setting, QWidget* owner);

}  // namespace qf
