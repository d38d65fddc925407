// The dialog's picture formats and compression levels come from the tables:
// one radio button per choice of the image encoder table, in its order and
// worded from the encoders' labels, the resource's three buttons taking the
// first three; a choice beyond them gets a button of its own below the others,
// with the controls under the format group moved down to make room; the
// levels run from 0 to the highest the encoders take. What is chosen reaches
// the job's options and the settings.
#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QGroupBox>
#include <QRadioButton>
#include <QSettings>
#include <QTest>
#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "core/output_options.h"
#include "output/image_encoders.h"
#include "support/temp_dir.h"
#include "support/toy_format.h"
#include "ui/main_dialog.h"
#include "ui_fixtures.h"

using namespace miroha;
using namespace miroha::ui;
using namespace miroha::ui::testing;
using miroha::testing::TempDir;

namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

// The PPM encoder of the test formats, as if it kept alpha: a row the table
// does not have, so that it can be offered for every picture and for those
// with alpha.
const ImageEncoder& ppmKeepingAlpha() {
  static const ImageEncoder encoder = [] {
    ImageEncoder row = miroha::testing::ppmEncoder();
    row.keepsAlpha = true;
    return row;
  }();
  return encoder;
}

// The table's choices and two more: two buttons beyond the resource's.
std::vector<ImageFormatChoice> choicesWithPpm() {
  std::vector<ImageFormatChoice> choices = imageFormatChoices();
  choices.push_back({"ppm", &ppmKeepingAlpha(), false});
  choices.push_back({"ppm-alpha", &ppmKeepingAlpha(), true});
  return choices;
}

// The buttons of the picture formats, in the order of their choices.
std::vector<QAbstractButton*> formatButtons(MainDialog& dialog) {
  QButtonGroup* group = control<QRadioButton>(&dialog, "IDC_ALL_BMP")->group();
  if (group == nullptr) return {};
  std::vector<QAbstractButton*> buttons;
  for (int id = 0; group->button(id) != nullptr; ++id) buttons.push_back(group->button(id));
  // Every button of the group has an id of its choice.
  if (buttons.size() != static_cast<size_t>(group->buttons().size())) return {};
  return buttons;
}

QRect geometryOf(MainDialog& dialog, const QString& name) {
  return control<QWidget>(&dialog, name.toLatin1().constData())->geometry();
}

// The first two of the window's controls that overlap, as "a / b"; empty
// when none does. Group boxes are frames around controls and left out.
QString overlappingControls(MainDialog& dialog) {
  std::vector<QWidget*> controls;
  for (QWidget* child : dialog.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    if (qobject_cast<QGroupBox*>(child) == nullptr && !child->isHidden()) controls.push_back(child);
  }
  for (size_t i = 0; i < controls.size(); ++i) {
    for (size_t j = i + 1; j < controls.size(); ++j) {
      if (controls[i]->geometry().intersects(controls[j]->geometry())) {
        return controls[i]->objectName() + " / " + controls[j]->objectName();
      }
    }
  }
  return {};
}

bool near(int actual, int expected) { return std::abs(actual - expected) <= 1; }

}  // namespace

class FormatChoicesTest : public QObject {
  Q_OBJECT

  std::optional<ScratchSettings> settings_;

 private slots:
  void init() {
    QVERIFY(useLocale("ja_JP.UTF-8"));
    settings_.emplace();
  }
  void cleanup() {
    settings_.reset();
    useLocale("ja_JP.UTF-8");
  }

  void theChoicesAreTheTablesInOrderWithTheirTexts_data() {
    QTest::addColumn<QByteArray>("locale");
    QTest::addColumn<QString>("all");            // %1 the label
    QTest::addColumn<QString>("alpha");          // %1 the label, %2 the default's
    QTest::addColumn<QStringList>("originals");  // of bmp, png and png-alpha
    QTest::newRow("Japanese") << QByteArray("ja_JP.UTF-8") << QString::fromUtf8("全て%1で出力")
                              << QString::fromUtf8("αチャンネル付きは%1で出力(他は%2で出力)")
                              << QStringList{QString::fromUtf8("全てBMPで出力"),
                                             QString::fromUtf8("全てPNGで出力"),
                                             QString::fromUtf8(
                                                 "αチャンネル付きはPNGで出力(他はBMPで出力)")};
    QTest::newRow("English") << QByteArray("en_US.UTF-8") << QStringLiteral("All as %1")
                             << QStringLiteral("%1 for images with alpha (others %2)")
                             << QStringList{"All as BMP", "All as PNG",
                                            "PNG for images with alpha (others BMP)"};
  }

  void theChoicesAreTheTablesInOrderWithTheirTexts() {
    QFETCH(QByteArray, locale);
    QFETCH(QString, all);
    QFETCH(QString, alpha);
    QFETCH(QStringList, originals);
    QVERIFY(useLocale(locale.constData()));
    MainDialog dialog;
    const std::vector<ImageFormatChoice> choices = imageFormatChoices();
    const std::vector<QAbstractButton*> buttons = formatButtons(dialog);
    QCOMPARE(buttons.size(), choices.size());
    // The resource's buttons are the first three choices.
    QCOMPARE(buttons[0]->objectName(), QStringLiteral("IDC_ALL_BMP"));
    QCOMPARE(buttons[1]->objectName(), QStringLiteral("IDC_ALL_PNG"));
    QCOMPARE(buttons[2]->objectName(), QStringLiteral("IDC_PNG_IF_ALPHA"));
    QVERIFY(buttons[0]->isChecked());
    const QString defaultLabel = QString::fromUtf8(defaultImageEncoder().label);
    QStringList named;  // the texts of bmp, png and png-alpha
    for (size_t i = 0; i < choices.size(); ++i) {
      const ImageFormatChoice& choice = choices[i];
      const QString label = QString::fromUtf8(choice.encoder->label);
      const QString expected =
          choice.onlyForAlpha ? alpha.arg(label, defaultLabel) : all.arg(label);
      QCOMPARE(buttons[i]->text(), expected);
      if (i > 0) QVERIFY(buttons[i]->geometry().top() > buttons[i - 1]->geometry().top());
      buttons[i]->click();
      const OutputOptions options = dialog.chosenOutputOptions();
      QCOMPARE(q(imageFormatName(options)), q(choice.name));
      QCOMPARE(options.imageEncoder, choice.encoder);
      QCOMPARE(options.encoderOnlyForAlpha, choice.onlyForAlpha);
      if (choice.name == "bmp" || choice.name == "png" || choice.name == "png-alpha") {
        named.append(buttons[i]->text());
      }
    }
    QCOMPARE(named, originals);
  }

  void eachChoiceIsRememberedByItsName() {
    const std::vector<ImageFormatChoice> choices = imageFormatChoices();
    for (size_t i = 0; i < choices.size(); ++i) {
      {
        // Each change is stored as it is made; the one before makes the
        // choice a change however the settings stand.
        MainDialog dialog;
        const std::vector<QAbstractButton*> buttons = formatButtons(dialog);
        buttons[(i + 1) % buttons.size()]->click();
        buttons[i]->click();
      }
      QCOMPARE(QSettings(settings_->file(), QSettings::IniFormat).value("output/imageFormat"),
               QVariant(q(choices[i].name)));
      MainDialog again;
      const std::vector<QAbstractButton*> buttons = formatButtons(again);
      for (size_t j = 0; j < buttons.size(); ++j) {
        QVERIFY2(buttons[j]->isChecked() == (i == j), choices[i].name.c_str());
      }
    }
  }

  void aChoiceBeyondTheResourcesGetsAButtonBelowAndPushesTheRestDown_data() {
    QTest::addColumn<QByteArray>("locale");
    QTest::addColumn<QStringList>("texts");  // of the two buttons beyond
    QTest::newRow("Japanese") << QByteArray("ja_JP.UTF-8")
                              << QStringList{QString::fromUtf8("全てPPMで出力"),
                                             QString::fromUtf8(
                                                 "αチャンネル付きはPPMで出力(他はBMPで出力)")};
    QTest::newRow("English") << QByteArray("en_US.UTF-8")
                             << QStringList{"All as PPM", "PPM for images with alpha (others BMP)"};
  }

  void aChoiceBeyondTheResourcesGetsAButtonBelowAndPushesTheRestDown() {
    QFETCH(QByteArray, locale);
    QFETCH(QStringList, texts);
    QVERIFY(useLocale(locale.constData()));
    MainDialog standard;
    MainDialog longer(choicesWithPpm());
    for (MainDialog* dialog : {&standard, &longer}) {
      dialog->show();
      QVERIFY(QTest::qWaitForWindowExposed(dialog));
    }
    const std::vector<QAbstractButton*> buttons = formatButtons(longer);
    QCOMPARE(buttons.size(), imageFormatChoices().size() + 2);
    QAbstractButton* ppm = buttons[buttons.size() - 2];
    QAbstractButton* ppmAlpha = buttons.back();
    QCOMPARE(ppm->objectName(), QStringLiteral("IDC_FORMAT_PPM"));
    QCOMPARE(ppmAlpha->objectName(), QStringLiteral("IDC_FORMAT_PPM_ALPHA"));
    QCOMPARE(QStringList({ppm->text(), ppmAlpha->text()}), texts);
    QCOMPARE(overlappingControls(standard), QString());
    QCOMPARE(overlappingControls(longer), QString());

    // Each button lies one step of the resource's spacing below the one
    // before, as wide and as tall as the last of the resource, its whole
    // text shown.
    const QRect all = geometryOf(standard, "IDC_ALL_PNG");
    const QRect last = geometryOf(standard, "IDC_PNG_IF_ALPHA");
    const int step = last.top() - all.top();
    QVERIFY(step > 0);
    for (size_t i = 3; i < buttons.size(); ++i) {
      const QRect place = buttons[i]->geometry();
      const QRect above = buttons[i - 1]->geometry();
      QVERIFY2(near(place.top() - above.top(), step), qPrintable(buttons[i]->objectName()));
      QCOMPARE(place.left(), last.left());
      QCOMPARE(place.size(), last.size());
      QVERIFY(buttons[i]->sizeHint().width() <= place.width());
    }
    // The group holds every button and grows by their room; what lies below
    // it moves down by as much, all else stays where the resource has it.
    const QRect group = geometryOf(standard, "formatGroup");
    const QRect grownGroup = geometryOf(longer, "formatGroup");
    const int grown = grownGroup.height() - group.height();
    QVERIFY2(near(grown, 2 * step), qPrintable(QString::number(grown)));
    QCOMPARE(grownGroup.topLeft(), group.topLeft());
    for (QAbstractButton* button : buttons) {
      QVERIFY2(grownGroup.contains(button->geometry()), qPrintable(button->objectName()));
    }
    QVERIFY(near(longer.minimumSize().height(), standard.minimumSize().height() + grown));
    QCOMPARE(longer.minimumSize().width(), standard.minimumSize().width());
    QCOMPARE(longer.size(), longer.minimumSize());
    int moved = 0;
    for (QWidget* child : standard.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
      const QString name = child->objectName();
      if (name.isEmpty() || name == "formatGroup") continue;
      const QRect before = child->geometry();
      const QRect after = geometryOf(longer, name);
      if (before.top() >= group.bottom()) {
        ++moved;
        QVERIFY2(near(after.top() - before.top(), grown), qPrintable(name));
        QCOMPARE(after.left(), before.left());
        QCOMPARE(after.size(), before.size());
      } else {
        QVERIFY2(after == before, qPrintable(name));
      }
    }
    QVERIFY(moved >= 10);  // the level, the output settings, the log and its buttons

    // In the tab order they follow the buttons before them, before what
    // followed those.
    QWidget* afterFormats = formatButtons(standard).back()->nextInFocusChain();
    QCOMPARE(buttons[buttons.size() - 3]->nextInFocusChain(), ppm);
    QCOMPARE(ppm->nextInFocusChain(), ppmAlpha);
    QCOMPARE(ppmAlpha->nextInFocusChain()->objectName(), afterFormats->objectName());

    // A larger window gives its room to the log as before; the buttons stay.
    const QRect ppmPlace = ppm->geometry();
    const QRect log = geometryOf(longer, "IDC_LOG");
    const QRect save = geometryOf(longer, "IDC_SAVE_LOG");
    longer.resize(longer.minimumSize() + QSize(200, 150));
    QCOMPARE(ppm->geometry(), ppmPlace);
    QCOMPARE(geometryOf(longer, "IDC_LOG").size(), log.size() + QSize(200, 150));
    QCOMPARE(geometryOf(longer, "IDC_SAVE_LOG").top(), save.top() + 150);
    QCOMPARE(geometryOf(longer, "formatGroup").width(), grownGroup.width() + 200);
    QCOMPARE(overlappingControls(longer), QString());
    for (QWidget* child : longer.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
      QVERIFY2(longer.rect().contains(child->geometry()), qPrintable(child->objectName()));
    }

    // The buttons made in code are settings as the others are: locked while
    // a job runs, and what they choose is what the job gets.
    longer.setIdleControls(false);
    QVERIFY(!ppm->isEnabled());
    QVERIFY(!ppmAlpha->isEnabled());
    longer.setIdleControls(true);
    QVERIFY(ppmAlpha->isEnabled());
    ppmAlpha->click();
    QVERIFY(!control<QRadioButton>(&longer, "IDC_ALL_BMP")->isChecked());
    QCOMPARE(longer.chosenOutputOptions().imageEncoder, &ppmKeepingAlpha());
    QVERIFY(longer.chosenOutputOptions().encoderOnlyForAlpha);
  }

  // The stand-in bitmap has no alpha: "ppm" writes it as PPM, "ppm-alpha"
  // with the default encoder, as BMP.
  void aChoiceBeyondTheResourcesReachesTheWriters() {
    ScriptedUser user;
    TempDir input, output;
    MainDialog dialog(choicesWithPpm());
    dialog.setOutputDirectoryForTesting(q(output.path()));
    dialog.setFormatsForTesting(fakeFormats());
    writeFakeArchive(input.native("a.pak"), {"?pic.bmp"});
    user.pick({q(input.native("a.pak"))});
    control<QRadioButton>(&dialog, "IDC_FORMAT_PPM")->click();
    QVERIFY(convertAndWait(dialog));
    const std::vector<uint8_t> ppm = miroha::testing::readFile(output.native("a_pak/pic.ppm"));
    QVERIFY(ppm.size() > 3);
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(ppm.data()), 3), QByteArray("P6\n"));
    control<QRadioButton>(&dialog, "IDC_FORMAT_PPM_ALPHA")->click();
    QVERIFY(convertAndWait(dialog));
    const std::vector<uint8_t> bmp = miroha::testing::readFile(output.native("a_pak/pic.bmp"));
    QVERIFY(bmp.size() > 2);
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(bmp.data()), 2), QByteArray("BM"));
  }

  void everyLevelFromZeroToTheHighestIsOfferedAndReachesTheOptions() {
    {
      MainDialog dialog;
      auto* level = control<QComboBox>(&dialog, "IDC_LEVEL");
      QCOMPARE(level->count(), kHighestCompressionLevel + 1);
      QCOMPARE(level->currentIndex(), kDefaultCompressionLevel);
      QCOMPARE(dialog.chosenOutputOptions().compressionLevel, 9);
      for (int i = 0; i <= kHighestCompressionLevel; ++i) {
        QCOMPARE(level->itemText(i), QString::number(i));
        level->setCurrentIndex(i);
        QCOMPARE(dialog.chosenOutputOptions().compressionLevel, i);
      }
      QCOMPARE(level->itemText(level->count() - 1), QStringLiteral("12"));
    }
    // The highest is remembered as every other.
    MainDialog again;
    QCOMPARE(control<QComboBox>(&again, "IDC_LEVEL")->currentIndex(), kHighestCompressionLevel);
    QCOMPARE(again.chosenOutputOptions().compressionLevel, kHighestCompressionLevel);
  }
};

QTEST_MAIN(FormatChoicesTest)
#include "format_choices_test.moc"
