// Both windows at a large scale factor on a small screen (the offscreen
// screen, 800 × 800 pixels, is 400 × 400 at scale 2): each opens inside the
// screen's available area, and every control of the dialog can still be
// reached. The scale factor is the environment's (QT_SCALE_FACTOR), 2 when
// none is set.
#include <QApplication>
#include <QGuiApplication>
#include <QHeaderView>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTest>
#include <QTreeView>
#include <optional>

#include "support/temp_dir.h"
#include "ui/browser/archive_model.h"
#include "ui/browser/browser_texts.h"
#include "ui/browser/browser_window.h"
#include "ui/main_dialog.h"
#include "ui_fixtures.h"

using namespace miroha::ui;
using namespace miroha::ui::testing;

class ScaleTest : public QObject {
  Q_OBJECT

  std::optional<ScratchSettings> settings_;
  miroha::testing::TempDir config_;

 private slots:
  void initTestCase() {
    QVERIFY(useLocale("ja_JP.UTF-8"));
    qputenv("XDG_CONFIG_HOME", config_.path().c_str());
    QVERIFY(qEnvironmentVariableIsSet("QT_SCALE_FACTOR"));
  }
  void init() { settings_.emplace(); }
  void cleanup() { settings_.reset(); }

  void theDialogOpensInsideTheScreenAndEveryControlCanBeReached() {
    MainDialog dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QRect available = dialog.screen()->availableGeometry();
    QVERIFY2(dialog.width() <= available.width() && dialog.height() <= available.height(),
             qPrintable(QStringLiteral("%1x%2 on %3x%4")
                            .arg(dialog.width())
                            .arg(dialog.height())
                            .arg(available.width())
                            .arg(available.height())));
    QVERIFY(dialog.minimumHeight() <= available.height());
    auto* scroll = dialog.findChild<QScrollArea*>(QStringLiteral("dialogScroll"));
    QVERIFY(scroll != nullptr);
    for (const char* name : {"IDC_CONVERT", "IDC_SAVE_LOG", "IDC_CLEAR_LOG", "IDC_LOG"}) {
      QWidget* control = dialog.findChild<QWidget*>(QString::fromLatin1(name));
      QVERIFY2(control != nullptr, name);
      scroll->ensureWidgetVisible(control, 0, 0);
      const QRect shown(control->mapTo(scroll->viewport(), QPoint(0, 0)),
                        control->size().boundedTo(scroll->viewport()->size()));
      QVERIFY2(scroll->viewport()->rect().contains(shown), name);
    }
    // The buttons still work through the scrolled area.
    ScriptedUser user;
    user.cancelPicker();
    dialog.findChild<QPushButton*>(QStringLiteral("IDC_CONVERT"))->click();
    QCOMPARE(user.pickerCalls, 1);
  }

  void theBrowserOpensInsideTheScreen() {
    browser::BrowserWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QRect available = window.screen()->availableGeometry();
    // A Wayland client neither places its window nor learns where the
    // compositor put it: there, only its size can be held to the screen's.
    const QPoint at = QGuiApplication::platformName() == QLatin1String("wayland")
                          ? available.topLeft()
                          : window.pos();
    QVERIFY2(available.contains(QRect(at, window.size())),
             qPrintable(QStringLiteral("%1x%2 on %3x%4")
                            .arg(window.width())
                            .arg(window.height())
                            .arg(available.width())
                            .arg(available.height())));
  }

  // Maximised on the small screen: Output and its Change… stay in sight
  // (not in a toolbar's overflow), and the list's name and kind columns
  // are not cut, the columns that matter less giving way.
  void theBrowsersOutputAndColumnsStayInSightWhenNarrow() {
    browser::BrowserWindow window;
    window.showMaximized();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::processEvents();
    for (const char* name : {"outputTitle", "outputChange"}) {
      auto* widget = window.findChild<QWidget*>(QString::fromLatin1(name));
      QVERIFY2(widget != nullptr, name);
      QVERIFY2(widget->isVisible(), name);
      const QRect shown(widget->mapTo(&window, QPoint(0, 0)), widget->size());
      QVERIFY2(window.rect().contains(shown), name);
    }
    auto* tree = window.findChild<QTreeView*>(QStringLiteral("tree"));
    QVERIFY(tree != nullptr);
    const QFontMetrics metrics(tree->font());
    QVERIFY(tree->header()->sectionSize(browser::kindColumn) >=
            metrics.horizontalAdvance(browser::browserText(
                "browser.kind.damaged", {browser::browserText("browser.kind.grp")})));
    QVERIFY2(tree->header()->sectionSize(browser::nameColumn) >=
                 metrics.horizontalAdvance(QStringLiteral("bg_title_01.grp")),
             qPrintable(QStringLiteral("%1 %2 %3 %4 of %5, hidden %6 %7")
                            .arg(tree->header()->sectionSize(browser::nameColumn))
                            .arg(tree->header()->sectionSize(browser::kindColumn))
                            .arg(tree->header()->sectionSize(browser::sizeColumn))
                            .arg(tree->header()->sectionSize(browser::timeColumn))
                            .arg(tree->viewport()->width())
                            .arg(tree->isColumnHidden(browser::sizeColumn))
                            .arg(tree->isColumnHidden(browser::timeColumn))));
  }
};

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_SCALE_FACTOR")) qputenv("QT_SCALE_FACTOR", "2");
  QApplication app(argc, argv);
  ScaleTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "scale_test.moc"
