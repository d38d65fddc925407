/*
 * Shows, in a dock beside the browser, the lines a translation catalogue holds for one entry.
 * open() reads a whole PO or CSV file into units_, and showEntry() later picks from these the
 * lines whose location names the entry and rebuilds the table. An empty units_ means there is
 * nothing to look up, and showEntry() then leaves the table and the status as they are. The status
 * label carries either the reason a file could not be read or the count of lines found.
 */
#include "ui/browser/translation_view.h"

#include <QAction>
#include <QDockWidget>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/browser/browser_texts.h"
#include "ui/prompts.h"

namespace miroha::ui::browser {
namespace {

// No catalogue of the game comes near this.
constexpr qint64 kLargestCatalogue = qint64{512} << 20;

// Takes the text as UTF-8, as QString::fromStdString does.
QString q(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

TranslationView::TranslationView(QMainWindow* window, QMenu* menu)
    : QObject(window), window_(window) {
  action_ = new QAction(window);
  action_->setObjectName(QStringLiteral("actionTranslation"));
  connect(action_, &QAction::triggered, this, [this] {
    FileQuestion question;
    question.title = browserText("browser.translation.pick");
    // The filters are one text joined by ";;", so its translations must keep that separator.
    question.filters = browserText("browser.translation.filter").split(QStringLiteral(";;"));
    question.several = false;
    const FileSelection chosen = pickFiles(window_, question);
    // A cancelled question leaves the open catalogue as it was.
    if (chosen.result == FileSelection::Result::selected) open(chosen.files.front());
  });
  menu->addSeparator();
  menu->addAction(action_);

  dock_ = new QDockWidget(window);
  // QMainWindow tells docks apart by this name when it saves and restores its state.
  dock_->setObjectName(QStringLiteral("translationDock"));
  auto* body = new QWidget;
  auto* layout = new QVBoxLayout(body);
  layout->setContentsMargins(4, 4, 4, 4);
  status_ = new QLabel;
  status_->setObjectName(QStringLiteral("translationStatus"));
  status_->setWordWrap(true);
  table_ = new QTableWidget(0, 3);
  table_->setObjectName(QStringLiteral("translationTable"));
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->verticalHeader()->hide();
  table_->horizontalHeader()->setStretchLastSection(true);
  table_->setWordWrap(true);
  layout->addWidget(status_);
  layout->addWidget(table_);
  dock_->setWidget(body);
  window->addDockWidget(Qt::RightDockWidgetArea, dock_);
  dock_->hide();
  // Comes last, as it sets texts on the action, the dock and the table made above.
  retranslate();
}

bool TranslationView::open(const QString& nativePath) {
  // The former catalogue is dropped before the new one is read, so a failure does not bring it
  // back. The dock is shown first, for the reason to be seen there.
  units_.clear();
  table_->setRowCount(0);
  catalogueName_ = QFileInfo(nativePath).fileName();
  dock_->show();
  retranslate();
  QFile file(nativePath);
  QString reason;
  std::string text;
  if (!file.open(QIODevice::ReadOnly)) {
    reason = file.errorString();
  } else if (file.size() > kLargestCatalogue) {
    // Checked before readAll(), which takes the whole file into memory.
    reason = QStringLiteral("> %1 bytes").arg(kLargestCatalogue);
  } else {
    const QByteArray bytes = file.readAll();
    text.assign(bytes.constData(), static_cast<size_t>(bytes.size()));
    TranslationFileProblem problem;
    // The name decides: "lines.CSV" is read as CSV, any other ending as PO.
    const bool csv = nativePath.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive);
    const bool read =
        csv ? readCsvCatalogue(text, &units_, &problem) : readPoCatalogue(text, &units_, &problem);
    if (!read) reason = QStringLiteral("%1: %2").arg(problem.line).arg(q(problem.what));
  }
  if (!reason.isEmpty()) {
    // The reader fills units_ directly, so whatever it added before it failed is removed.
    units_.clear();
    status_->setText(browserText("browser.translation.unreadable", {nativePath, reason}));
    return false;
  }
  status_->clear();
  return true;
}

void TranslationView::showEntry(const std::string& pathInFile, const std::string& fileName) {
  if (units_.empty()) return;
  std::vector<const TranslationUnit*> lines;
  for (const TranslationUnit& unit : units_) {
    const std::string entry = locationEntry(unit.location);
    // A location may name the entry alone or with its file before it: for "a/b.txt" in "data.bin",
    // both "a/b.txt" and "data.bin/a/b.txt" match. The pointers kept lead into units_, which must
    // not change while they are used.
    if (entry == pathInFile || entry == fileName + "/" + pathInFile) lines.push_back(&unit);
  }
  // Stable, so units with the same line number keep the catalogue's order.
  std::stable_sort(lines.begin(), lines.end(), [](const auto* a, const auto* b) {
    return locationLine(a->location) < locationLine(b->location);
  });
  // Going through zero rows deletes the old items.
  table_->setRowCount(0);
  table_->setRowCount(static_cast<int>(lines.size()));
  size_t translated = 0;
  for (size_t row = 0; row < lines.size(); ++row) {
    const TranslationUnit& unit = *lines[row];
    const int r = static_cast<int>(row);
    auto* number = new QTableWidgetItem(QString::number(locationLine(unit.location)));
    number->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    table_->setItem(r, 0, number);
    table_->setItem(r, 1, new QTableWidgetItem(q(unit.source)));
    auto* target = new QTableWidgetItem(q(unit.target));
    if (unit.fuzzy && !unit.target.empty()) {
      // A merge's guess: shown, but set apart, as it is not imported.
      QFont font = target->font();
      font.setItalic(true);
      target->setFont(font);
      target->setForeground(table_->palette().color(QPalette::Disabled, QPalette::Text));
      target->setToolTip(browserText("browser.translation.fuzzy"));
    } else if (!unit.target.empty()) {
      // Counts targets that are neither empty nor fuzzy: of ten lines with two fuzzy and three
      // empty, five are translated.
      ++translated;
    }
    table_->setItem(r, 2, target);
  }
  table_->resizeColumnToContents(0);
  status_->setText(lines.empty()
                       ? browserText("browser.translation.none")
                       : browserText("browser.translation.lines", lines.size(),
                                     {QString::number(lines.size()), QString::number(translated)}));
}

// open() calls this too, for the catalogue's name in the title.
void TranslationView::retranslate() {
  action_->setText(browserText("browser.action.translation"));
  dock_->setWindowTitle(catalogueName_.isEmpty()
                            ? browserText("browser.translation.title")
                            : browserText("browser.translation.title-file", {catalogueName_}));
  setHeaders();
}

void TranslationView::setHeaders() {
  // The order must match columns 0, 1 and 2 as showEntry() fills them.
  table_->setHorizontalHeaderLabels({browserText("browser.translation.line"),
                                     browserText("browser.translation.source"),
                                     browserText("browser.translation.target")});
}

}  // namespace miroha::ui::browser
