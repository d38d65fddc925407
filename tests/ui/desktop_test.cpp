// The dialog as a desktop application: its file types as shared-mime-info
// builds them from our XML (recognised the way file managers do, through Qt's
// MIME database over the generated cache), the icon built into the program,
// and Qt's translations of its standard dialogs.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QLocale>
#include <QMimeDatabase>
#include <QPixmap>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "support/grp_builder.h"
#include "support/pak_builder.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "ui/application_identity.h"
#include "ui/main_dialog.h"
#include "ui/translations.h"

using namespace miroha::ui;
using miroha::testing::TempDir;

namespace {

constexpr char kPakType[] = "application/x-miroha-pak";
constexpr char kGrpType[] = "image/x-miroha-grp";

QString q(const std::string& text) { return QString::fromStdString(text); }

// A small version-5 archive with its signature at `signatureOffset`, or a
// version-4 one without a signature when the offset is negative.
std::vector<uint8_t> archive(int signatureOffset) {
  miroha::testing::PakOptions options;
  if (signatureOffset < 0) {
    options.version = 4;
  } else {
    options.signatureOffset = static_cast<uint32_t>(signatureOffset);
  }
  return miroha::testing::buildPak({{"a.txt", {'a', 'b', 'c'}}}, options);
}

}  // namespace

class DesktopTest : public QObject {
  Q_OBJECT

 private slots:
  // The MIME database of this process holds our types only: the cache that
  // update-mime-database builds from the XML we install.
  void initTestCase() {
    const QString packages = q(data_.native("mime/packages"));
    QVERIFY(QDir().mkpath(packages));
    QVERIFY(QFile::copy(QStringLiteral(MIROHA_DATA_DIR "/miroha-mime.xml"),
                        packages + "/" + kApplicationId + ".xml"));
    // Set first: the tool warns about a directory outside the search path.
    qputenv("XDG_DATA_HOME", data_.native("none").c_str());
    qputenv("XDG_DATA_DIRS", data_.path().c_str());
    const auto built =
        miroha::testing::runProcess(MIROHA_UPDATE_MIME_DATABASE, {data_.native("mime")});
    QCOMPARE(built.exitStatus, 0);
    QCOMPARE(q(built.err), QString());  // the XML is read without a complaint
    QVERIFY(QFile::exists(q(data_.native("mime/mime.cache"))));
  }

  void filesAreRecognisedByContentOrName_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("signatureOffset");  // -2: a GRP picture
    QTest::addColumn<QString>("byName");
    QTest::addColumn<QString>("byContent");
    QTest::newRow("version 5, signature first") << "data.bin" << 0 << "" << kPakType;
    QTest::newRow("version 5, signature at its last place") << "data.bin" << 39 << "" << kPakType;
    QTest::newRow("version 5 named .pak") << "data.pak" << 12 << kPakType << kPakType;
    QTest::newRow("signature past its place is none") << "data.bin" << 40 << ""
                                                      << "";
    QTest::newRow("version 4 goes by its name") << "old.pak" << -1 << kPakType << "";
    QTest::newRow("picture goes by its name") << "bg.grp" << -2 << kGrpType << "";
  }

  void filesAreRecognisedByContentOrName() {
    QFETCH(QString, name);
    QFETCH(int, signatureOffset);
    QFETCH(QString, byName);
    QFETCH(QString, byContent);
    TempDir files;
    const std::string path = files.native(name.toStdString());
    miroha::testing::writeFile(
        path, signatureOffset == -2
                  ? miroha::testing::buildGrp(miroha::testing::samplePicture(4, 3, 8))
                  : archive(signatureOffset));
    const QMimeDatabase database;
    const QString named = database.mimeTypeForFile(q(path), QMimeDatabase::MatchExtension).name();
    const QString sniffed = database.mimeTypeForFile(q(path), QMimeDatabase::MatchContent).name();
    QCOMPARE(named == kPakType || named == kGrpType ? named : QString(), byName);
    QCOMPARE(sniffed == kPakType || sniffed == kGrpType ? sniffed : QString(), byContent);
    // Both together, as a file manager asks.
    QCOMPARE(database.mimeTypeForFile(q(path)).name(), byName.isEmpty() ? byContent : byName);
  }

  void builtInIconRenders() {
    const QIcon icon(QStringLiteral(":/icons/%1.svg").arg(kApplicationId));
    QVERIFY(!icon.isNull());
    const QImage picture = icon.pixmap(64, 64).toImage();
    QCOMPARE(picture.size(), QSize(64, 64));
    // The rounded square fills the middle; its corners stay clear.
    QVERIFY(qAlpha(picture.pixel(32, 32)) == 255);
    QVERIFY(qAlpha(picture.pixel(0, 0)) == 0);
    QVERIFY(!applicationIcon().isNull());
  }

  void qtStandardTextsFollowTheLocale() {
    // English needs no catalogue, and none is installed for it.
    QVERIFY(!installQtTranslations(*QCoreApplication::instance(), QLocale(QLocale::C)));
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancel"));
    QVERIFY(installQtTranslations(*QCoreApplication::instance(), QLocale(QLocale::Japanese)));
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"),
             QString::fromUtf8("キャンセル"));
    QCOMPARE(QCoreApplication::translate("QFileDialog", "Open"), QString::fromUtf8("開く"));
  }

 private:
  TempDir data_;
};

QTEST_MAIN(DesktopTest)
#include "desktop_test.moc"
