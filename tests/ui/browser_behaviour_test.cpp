// The browser tried as a new user would, through its real window: closing
// during an extraction asks, and what the user sees in the list is what the
// commands, the filter and the views act on.
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QTest>
#include <QTreeView>
#include <optional>
#include <string>
#include <vector>

#include "browser_fixtures.h"
#include "support/pak_builder.h"
#include "support/temp_dir.h"
#include "ui/browser/archive_model.h"
#include "ui/browser/browser_texts.h"
#include "ui/browser/browser_window.h"
#include "ui/prompts.h"
#include "ui_fixtures.h"

using namespace miroha::ui::browser;
using namespace miroha::ui::browser::testing;
using miroha::testing::TempDir;

namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

QString fileText(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : "<missing>";
}

// An archive of `count` small text entries "t<i>.txt" holding "entry <i>".
void writeManyEntries(const std::string& path, int count) {
  std::vector<miroha::testing::PakEntrySpec> entries;
  for (int i = 0; i < count; ++i) {
    const std::string text = "entry " + std::to_string(i);
    entries.push_back({"t" + std::to_string(i) + ".txt", {text.begin(), text.end()}});
  }
  miroha::testing::writeFile(path, miroha::testing::buildPak(entries));
}

}  // namespace

class BrowserBehaviourTest : public QObject {
  Q_OBJECT

  TempDir settings_;

  std::unique_ptr<BrowserWindow> openWindow(const QStringList& files, const std::string& output) {
    auto window = std::make_unique<BrowserWindow>();
    window->setOutputDirectory(q(output));
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get())) return nullptr;
    window->openFiles(files);
    if (!waitUntil([&] { return window->openingFiles() == 0; })) return nullptr;
    return window;
  }

 private slots:
  void initTestCase() {
    QVERIFY(miroha::ui::testing::useLocale("ja_JP.UTF-8"));
    qputenv("XDG_CONFIG_HOME", settings_.path().c_str());
    qputenv("XDG_CACHE_HOME", settings_.native("cache").c_str());
  }
  void cleanup() { miroha::ui::setCloseQuestion(nullptr); }

  void closingDuringAnExtractionAsksAndTheJobRunsWhileAsked_data() {
    QTest::addColumn<bool>("stop");
    QTest::newRow("stop and close") << true;
    QTest::newRow("go on") << false;
  }

  void closingDuringAnExtractionAsksAndTheJobRunsWhileAsked() {
    QFETCH(bool, stop);
    constexpr int kEntries = 3000;
    TempDir input;
    TempDir output;
    const std::string archive = input.native("many.pak");
    writeManyEntries(archive, kEntries);
    auto window = openWindow({q(archive)}, output.path());
    QVERIFY(window != nullptr);
    const QString logFile = q(input.native("browser_log.txt"));
    window->setLogFile(logFile);
    window->convertAll();
    window->togglePause();
    QVERIFY(window->extraction()->isRunning());

    int questions = 0;
    bool ranWhileAsked = false;
    miroha::ui::setCloseQuestion([&](QWidget*) {
      ++questions;
      // The job goes on while the question is open.
      const uint32_t before = window->extraction()->progress().written;
      window->togglePause();
      ranWhileAsked = waitUntil([&] {
        return !window->extraction()->isRunning() ||
               window->extraction()->progress().written > before;
      });
      return stop;
    });
    QVERIFY(!window->close());
    QCOMPARE(questions, 1);
    QVERIFY(ranWhileAsked);
    const QString written = q(output.native("many_pak"));
    if (stop) {
      QVERIFY(waitUntil([&] { return !window->isVisible(); }));
      QVERIFY(!window->extraction()->isRunning());
      QCOMPARE(questions, 1);
      // Every file written is whole; the log says it was stopped.
      const QStringList files = QDir(written).entryList(QDir::Files);
      QVERIFY(files.size() < kEntries);
      for (const QString& name : files) {
        const QString number = name.mid(1, name.size() - 5);
        QCOMPARE(fileText(written + "/" + name), "entry " + number);
      }
      const QString saved = fileText(logFile);
      QVERIFY2(saved.startsWith(browserText("browser.extract.aborted")), qPrintable(saved));
      QVERIFY(saved.endsWith("\r\n"));
    } else {
      QVERIFY(waitUntil([&] { return !window->extraction()->isRunning(); }, 60000));
      QTest::qWait(50);
      QVERIFY(window->isVisible());
      QCOMPARE(QDir(written).entryList(QDir::Files).size(), kEntries);
      QVERIFY(!QFile::exists(logFile));
      // Idle, the window closes without a question.
      QVERIFY(window->close());
      QCOMPARE(questions, 1);
    }
  }
};

QTEST_MAIN(BrowserBehaviourTest)
#include "browser_behaviour_test.moc"
