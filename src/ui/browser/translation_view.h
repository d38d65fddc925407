// View → Translation: a translator's catalogue (a PO or CSV file as `miroha
// text export` writes them) opened beside the archives, and for the text
// entry that is current, its lines with their translations in a dock beside
// the preview. Read-only: the catalogue is read once, never written.
//
// An entry's lines are the catalogue's units whose location names it: its
// path inside the file ("script/op.txt", "sub.pak/readme.txt"), or that path
// behind the file's name, as an export of several archives has it.
#pragma once

#include <QObject>
#include <QString>
#include <string>
#include <vector>

#include "formats/text/translation_files.h"

class QDockWidget;
class QLabel;
class QMainWindow;
class QMenu;
class QAction;
class QTableWidget;

namespace miroha::ui::browser {

class TranslationView : public QObject {
 public:
  // Adds its action to `menu` and its dock (hidden until a catalogue is
  // open) to `window`, which owns both.
  TranslationView(QMainWindow* window, QMenu* menu);

  // Reads the catalogue (PO, or CSV by its extension) and shows the dock;
  // false with the reason in the dock when it cannot be read.
  bool open(const QString& nativePath);
  // Shows the lines of the entry at `pathInFile` (UTF-8, '/') of the file
  // called `fileName`; an entry the catalogue has no lines of shows none.
  void showEntry(const std::string& pathInFile, const std::string& fileName);
  void retranslate();

 private:
  void setHeaders();

  QMainWindow* window_;
  QAction* action_;
  QDockWidget* dock_;
  QLabel* status_;
  QTableWidget* table_;
  QString catalogueName_;
  std::vector<TranslationUnit> units_;
};

}  // namespace miroha::ui::browser
