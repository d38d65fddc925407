// The browser takes formats from the tables alone: a picture format added as
// one row is named, told, previewed and made a thumbnail of as `convert`
// writes it with the same rows, and a decompression bomb keeps the name
// `convert` keeps it under, without being decoded.
#include <QImage>
#include <QTest>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "browser_fixtures.h"
#include "core/reporting.h"
#include "job/job.h"
#include "output/image_encoders.h"
#include "platform/encoding.h"
#include "support/bmp_builder.h"
#include "support/pak_builder.h"
#include "support/recording_sink.h"
#include "support/temp_dir.h"
#include "support/toy_format.h"
#include "ui/browser/archive_model.h"
#include "ui/browser/browser_window.h"
#include "ui/browser/preview_pane.h"
#include "ui/browser/thumbnail_model.h"

using namespace miroha::ui::browser;
using namespace miroha::ui::browser::testing;
using miroha::testing::TempDir;

namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

// What `convert` writes of `archive` with `formats` under the picture
// format `name`: the files' paths below the archive's directory.
std::set<QString> converted(const std::string& archive, const std::string& out,
                            const std::vector<miroha::InputFormat>& formats, const char* name) {
  // The job runs to its end inside this call: the output directory is listed straight after
  // runConversionJob returns, with no wait between them.
  miroha::JobRequestPtr request = miroha::createJobRequest();
  request->status.reset(miroha::createStatusContext(0));
  miroha::testing::RecordingSink recorder;
  // The request keeps a bare pointer, so the recorder has to live until the job has returned.
  request->sink = &recorder;
  const std::string base = miroha::platform::toInternal(out.c_str());
  request->baseDirectory.reset(miroha::memDuplicateText(base.c_str()));
  request->formats = formats;
  // The picture format is chosen on the request's own options, so one call's choice does not carry
  // over to the next.
  miroha::chooseImageFormat(name, &request->options);
  request->workers = 1;
  // This string needs a name because `paths` points into its buffer; the c_str() of a temporary
  // would dangle by the next line.
  const std::string internal = miroha::platform::toInternal(archive.c_str());
  const char* paths[] = {internal.c_str()};
  miroha::fileListFromPaths(&request->files, paths, 1);
  miroha::runConversionJob(std::move(request));
  std::set<QString> files;
  // The folder is the archive's name with its dot made an underscore, toys.pak giving toys_pak. An
  // archive of another name would need another folder here.
  for (const std::string& path : miroha::testing::listFiles(out + "/toys_pak")) {
    files.insert(q(path));
  }
  return files;
}

}  // namespace

// The cases share one archive, written once in initTestCase, and each opens a window of its own on
// it, so a picture format or selection set in one case does not reach the next.
class BrowserFormatsTest : public QObject {
  Q_OBJECT

 private:
  TempDir scratch_;
  TempDir settings_;
  std::string archive_;
  // The window and `converted` are both given this table, so a difference between their names
  // cannot come from different rows.
  const std::vector<miroha::InputFormat> formats_ = miroha::testing::formatsWithToy();
  // Kept as a field because the preview and thumbnail cases compare pixels with these very bytes.
  const miroha::testing::Bytes toy_ = miroha::testing::toyPicture(5, 3, 1);
  // 32000 by 32000 is 1,024,000,000 pixels; at one byte each that is the "1.0 GB" the last case
  // looks for.
  const miroha::testing::Bytes bomb_ = miroha::testing::runLengthBomb(32000, 32000);

  // Failure is told by a null pointer, since QVERIFY returns without a value and so cannot stand
  // in a function that returns one. Each caller checks the result first.
  std::unique_ptr<BrowserWindow> openWindow() {
    auto window = std::make_unique<BrowserWindow>();
    window->setOutputDirectory(q(scratch_.native("unused")));
    // The rows go in before the archive is opened, so that no entry is looked at without the toy's
    // row.
    window->setInputFormats(formats_);
    window->show();
    window->openFiles({q(archive_)});
    if (!waitUntil([&] { return window->openingFiles() == 0; })) return nullptr;
    if (!identifyEverything(*window)) return nullptr;
    return window;
  }

  // The names the tree shows for every entry of the archive.
  std::set<QString> shownNames(BrowserWindow& window) {
    // A set, like the one from `converted`, so the order of entries does not matter.
    std::set<QString> names;
    ArchiveModel& model = *window.model();
    // An entry added to the archive has to be added here too, or the comparison with the converted
    // files fails.
    for (const char* path : {"cg/a.toy", "cg/c.toy", "b.bmp", "readme.txt"}) {
      Node* node = findNode(window, path);
      // A missing entry gives an empty set, which cannot equal the files of a conversion that
      // wrote any.
      if (node == nullptr) return {};
      // Only the direct parent is put in front, which is enough for paths one folder deep:
      // cg/a.toy gets "cg/", and b.bmp at the root gets nothing.
      const QString folder = node->parent->type == NodeType::folder
                                 ? node->parent->label + QLatin1Char('/')
                                 : QString();
      names.insert(folder + model.data(model.indexOf(node), Qt::DisplayRole).toString());
    }
    return names;
  }

 private slots:
  void initTestCase() {
    // Both variables are set before the first window is built, which keeps the user's own settings
    // and cache out of the test.
    qputenv("XDG_CONFIG_HOME", settings_.path().c_str());
    qputenv("XDG_CACHE_HOME", settings_.native("cache").c_str());
    archive_ = scratch_.native("toys.pak");
    miroha::testing::writeFile(
        archive_, miroha::testing::buildPak({{"cg\\a.toy", toy_},
                                             {"cg\\c.toy", miroha::testing::toyPicture(2, 2, 40)},
                                             {"b.bmp", bomb_},
                                             {"readme.txt", miroha::testing::bytesOf("hello")}}));
  }

  void namesAndKindsAreWhatConvertWritesWithTheSameRows() {
    auto window = openWindow();
    QVERIFY(window != nullptr);
    for (const char* format : {"bmp", "png"}) {
      // The same window changes format without opening the archive again, so the names already
      // shown have to follow the choice.
      window->setPictureFormat(QString::fromLatin1(format));
      const std::set<QString> written =
          converted(archive_, scratch_.native(std::string("out-") + format), formats_, format);
      QCOMPARE(shownNames(*window), written);
    }
    ArchiveModel& model = *window->model();
    QCOMPARE(model.data(model.indexOf(findNode(*window, "cg/a.toy")), KindRole).toString(),
             QStringLiteral("toy"));
    // The bomb is what it is, kept as it is stored.
    QCOMPARE(model.data(model.indexOf(findNode(*window, "b.bmp")), KindRole).toString(),
             QStringLiteral("bmp"));
    QVERIFY(findNode(*window, "b.bmp")->kept);
  }

  void theToyIsPreviewedAndMadeAThumbnailOfByItsRow() {
    auto window = openWindow();
    QVERIFY(window != nullptr);
    QVERIFY(preview(*window, "cg/a.toy"));
    PreviewPane* pane = window->preview();
    QCOMPARE(pane->page(), PreviewPane::Page::picture);
    QCOMPARE(pane->pictureInfo().format, QStringLiteral("TOY"));
    // Without an alpha channel pixel() reports full opacity, as qRgb does, so the values below can
    // be compared whole.
    const QImage image = pane->image().convertToFormat(QImage::Format_RGB888);
    QCOMPARE(image.size(), QSize(5, 3));
    // The toy's rows, top row first, as RGB.
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < 5; ++x) {
        // Three bytes a pixel, five pixels a row, no padding: pixel x 2, y 1 begins (1 * 5 + 2) *
        // 3 = 21 bytes past the header.
        const size_t at = miroha::testing::kToyHeader + (size_t(y) * 5 + x) * 3;
        QCOMPARE(image.pixel(x, y), qRgb(toy_[at], toy_[at + 1], toy_[at + 2]));
      }
    }
    // The selection decides which folder the grid shows: cg, with a.toy and c.toy, hence the two
    // rows expected below.
    window->selectNode(findNode(*window, "cg/a.toy"));
    window->showThumbnails(true);
    ThumbnailModel* grid = window->thumbnailModel();
    QCOMPARE(grid->rowCount(), 2);
    for (int row = 0; row < grid->rowCount(); ++row) {
      // The answer is thrown away. Each row is asked for here so that the wait below does not
      // depend on which rows the view happens to paint.
      grid->data(grid->index(row), Qt::DecorationRole);
    }
    // Nothing pending would not be enough, as that can also hold when a thumbnail failed; the
    // count of two says that both were made.
    QVERIFY(
        waitUntil([&] { return grid->pendingThumbnails() == 0 && grid->madeThumbnails() == 2; }));
    const QImage thumbnail = grid->thumbnail(findNode(*window, "cg/a.toy"));
    // The picture is wider than it is high, 5 by 3, so its width is the side that fills the
    // thumbnail.
    QCOMPARE(thumbnail.width(), kThumbnailSize);
    // The alpha bits are forced on because qRgb sets them; only the colour of the first pixel, the
    // three bytes from offset 6, is compared.
    QCOMPARE(thumbnail.pixel(0, 0) | 0xFF000000u, qRgb(toy_[6], toy_[7], toy_[8]));
  }

  void aBombIsNotDecodedForItsPreview() {
    auto window = openWindow();
    QVERIFY(window != nullptr);
    QVERIFY(preview(*window, "b.bmp"));
    PreviewPane* pane = window->preview();
    QVERIFY(pane->page() != PreviewPane::Page::picture);
    QVERIFY2(pane->shownText().contains(QStringLiteral("1.0 GB")), qPrintable(pane->shownText()));
  }
};

QTEST_MAIN(BrowserFormatsTest)
#include "browser_formats_test.moc"
