// The save dialog's preview: what it shows for each kind of file, exactly
// and at every scale, how it follows the selection, and that pictures are
// decoded off the user-interface thread with later selections winning.

#include "app/Application.h"
#include "widgets/PreviewPane.h"
#include "widgets/SaveDialog.h"
#include "tests/support.h"

#include <QtTest>
#include <QAbstractItemView>
#include <QAccessible>
#include <QFileSystemModel>
#include <QLabel>
#include <QLayout>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace {

// Least significant byte first, as BMP stores its numbers: 54 becomes the bytes 36 00 00 00 in
// hexadecimal. The cast to char keeps the low eight bits of each shifted value.
void put32(QByteArray &data, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        data.append(char(value >> (8 * i)));
}

// The same byte order in two bytes: 24 becomes 18 00 in hexadecimal.
void put16(QByteArray &data, quint16 value)
{
    data.append(char(value));
    data.append(char(value >> 8));
}

// A 24-bit bottom-up BMP written byte by byte. Without pixels, it is only
// the headers of a width x height picture.
QByteArray bmpFile(int width, int height, const QImage &pixels = QImage())
{
    // BMP rows are padded to a multiple of four bytes. Three pixels take 9 bytes, and (9 + 3) / 4
    // * 4 gives 12; five take 15, which gives 16.
    const quint32 stride = (quint32(width) * 3 + 3) / 4 * 4;
    QByteArray data("BM");
    // The size of the whole file, 54 + 12 * 2 = 78 for a 3 x 2 picture. It is written in full even
    // when no pixels follow, so a headers-only file claims data that it does not have.
    put32(data, 54 + stride * quint32(height));
    put32(data, 0);
    // The pixel data starts after the 14 bytes of file header and the 40 bytes of info header; the
    // next field gives the latter's own size.
    put32(data, 54);
    put32(data, 40);
    put32(data, quint32(width));
    // A positive height says that the bottom row comes first, which the loop below has to match.
    put32(data, quint32(height));
    put16(data, 1);
    put16(data, 24);
    put32(data, 0);
    put32(data, stride * quint32(height));
    put32(data, 2835);
    put32(data, 2835);
    put32(data, 0);
    put32(data, 0);
    // Runs from the last row up to row 0. With null pixels the condition fails at once, and the
    // file ends after its headers.
    for (int y = pixels.isNull() ? 0 : height - 1; !pixels.isNull() && y >= 0; --y) {
        const int start = data.size();
        for (int x = 0; x < width; ++x) {
            const QRgb rgb = pixels.pixel(x, y);
            // BMP keeps the channels in the order blue, green, red.
            data.append(char(qBlue(rgb)));
            data.append(char(qGreen(rgb)));
            data.append(char(qRed(rgb)));
        }
        // Fills the row up to the stride with zeros: three for a row of three pixels, 12 - 9.
        data.append(QByteArray(int(stride) - (data.size() - start), '\0'));
    }
    return data;
}

// Calls colour once for each pixel, row by row from the top left. The order matters to a function
// that keeps state between calls, such as the noise in initTestCase().
QImage picture(int width, int height, const std::function<QRgb(int, int)> &colour)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, colour(x, y));
    return image;
}

// Small pictures whose top left pixel's colour occurs nowhere else on screen.
QImage tinyPicture()
{
    // Six different colours, indexed row by row: the pixel at (2, 1) gets number 1 * 3 + 2 = 5.
    // Neighbours differ, so crispFactor() can tell where one enlarged pixel ends.
    const QRgb colours[] = { qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255),
                             qRgb(255, 255, 0), qRgb(0, 255, 255), qRgb(255, 0, 255) };
    return picture(3, 2, [&](int x, int y) { return colours[y * 3 + x]; });
}

QImage smallPicture()
{
    // Red rises by 40 a column and green by 50 a row, so all 20 pixels differ and the highest
    // value is 170, at (4, 3).
    return picture(5, 4, [](int x, int y) { return qRgb(10 + 40 * x, 20 + 50 * y, 200); });
}

// A picture of this one colour keeps it when reduced, so boxOf() can find the picture by exact
// match.
const QRgb WideColour = qRgb(1, 2, 3);

// False when the file cannot be opened or takes fewer bytes than given. The file is closed on
// return, so its content can then be read by others.
bool write(const QString &path, const QByteArray &data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// The labels are found by object name; null when the pane has none of that name.
QLabel *pictureOf(const QWidget &pane)
{
    return pane.findChild<QLabel *>(QStringLiteral("previewPicture"));
}

QLabel *sizeOf(const QWidget &pane)
{
    return pane.findChild<QLabel *>(QStringLiteral("previewSize"));
}

// The picture area as painted at a device pixel ratio.
QImage shot(QWidget *view, qreal ratio)
{
    // The image is sized in device pixels, so a view 100 wide gives 125 at a ratio of 1.25. With
    // the ratio set on the image, the view still paints in its own logical units.
    QImage image((QSizeF(view->size()) * ratio).toSize(), QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    // A grey that occurs in none of the test pictures, for whatever the view leaves unpainted.
    image.fill(qRgb(128, 128, 128));
    view->render(&image);
    return image;
}

// Where pic appears in image enlarged by a whole factor, every pixel a square
// block of exactly its colour: the factor, or 0 when it does not appear so.
int crispFactor(const QImage &image, const QImage &pic)
{
    // The first pixel of this colour, searched row by row, is taken for the picture's top left
    // corner. This needs a colour found nowhere else on screen, and a second pixel that differs
    // from the first.
    const QRgb first = pic.pixel(0, 0);
    for (int y0 = 0; y0 < image.height(); ++y0) {
        for (int x0 = 0; x0 < image.width(); ++x0) {
            if (image.pixel(x0, y0) != first)
                continue;
            int factor = 0;
            // The length of the run is the factor: a first pixel four wide means 4, and a 3 x 2
            // picture must then fill 12 x 8 pixels.
            while (x0 + factor < image.width() && image.pixel(x0 + factor, y0) == first)
                ++factor;
            // A picture cut off at the edge does not count, and the loops below never read outside
            // the image.
            if (x0 + pic.width() * factor > image.width() || y0 + pic.height() * factor > image.height())
                return 0;
            // Integer division leads each pixel back to its source: at factor 4, columns 4 to 7
            // all have to show column 1. A single blended pixel ends the search with 0.
            for (int y = 0; y < pic.height() * factor; ++y)
                for (int x = 0; x < pic.width() * factor; ++x)
                    if (image.pixel(x0 + x, y0 + y) != pic.pixel(x / factor, y / factor))
                        return 0;
            return factor;
        }
    }
    return 0;
}

// The bounding box of the pixels of one colour.
QRect boxOf(const QImage &image, QRgb colour)
{
    // Starts null, and uniting a null rectangle with a pixel gives just that pixel. When the
    // colour does not occur, the result stays null with width 0.
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) == colour)
                box |= QRect(x, y, 1, 1);
    return box;
}

QAbstractItemView *fileView(const QFileDialog &dialog)
{
    // QFileDialog has both a detailed and a plain list view and shows one at a time, so the
    // visible one is taken; the dialog must therefore be on screen already.
    for (const char *name : { "treeView", "listView" }) {
        auto *view = dialog.findChild<QAbstractItemView *>(QLatin1String(name));
        if (view && view->isVisible())
            return view;
    }
    return nullptr;
}

// The full path, or an empty string when the view has no current item.
QString currentPath(const QAbstractItemView *view)
{
    return view->currentIndex().data(QFileSystemModel::FilePathRole).toString();
}

} // namespace

// The files are made once in initTestCase() and only read afterwards, while each test makes its
// own pane or dialog. A file without an entry in sizes is expected to have an empty size label.
class TestPreview : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void shows_data();
    void shows();
    void decodedOffTheUserInterfaceThread();
    void supersededPictureNeverShown();
    void followsTheSelection();
    void besideTheFileListAndResizable();
    void accessibleNames();

private:
    QString path(const QString &name) const { return dir.filePath(name); }

    QTemporaryDir dir;
    // What the pane shows for each file: its size label.
    QHash<QString, QString> sizes;
};

void TestPreview::initTestCase()
{
    SetUpApplication();
    QVERIFY(dir.isValid());
    QVERIFY(write(path("tiny.bmp"), bmpFile(3, 2, tinyPicture())));
    QVERIFY(smallPicture().save(path("small.png")));
    QVERIFY(QFile::copy(path("small.png"), path("small.dat")));   // known by its content
    QVERIFY(picture(2000, 1000, [](int, int) { return WideColour; }).save(path("wide.png")));

    // A PNG cut short in its pixel data, and text under a picture's name.
    quint32 seed = 1;
    // Noise hardly compresses, so half of the file still ends within the pixel data. The fixed
    // seed and the wrapping unsigned arithmetic give the same picture on every run.
    const QImage noise = picture(64, 64, [&](int, int) {
        seed = seed * 1664525u + 1013904223u;
        return QRgb(seed >> 8);
    });
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QVERIFY(noise.save(&buffer, "PNG"));
    // Makes sure that the half kept below reaches well past the PNG's headers.
    QVERIFY(buffer.data().size() > 2000);
    QVERIFY(write(path("truncated.png"), buffer.data().left(buffer.data().size() / 2)));
    QVERIFY(write(path("garbage.png"), "This is not a picture.\n"));
    QVERIFY(write(path("notes.txt"), "Notes.\n"));
    // 25 megapixels by its header, with no pixel data at all.
    QVERIFY(write(path("huge.bmp"), bmpFile(5000, 5000)));
    QVERIFY(QDir(dir.path()).mkdir("folder"));
    // Nothing ever writes to this FIFO, so an ordinary blocking open for reading would not return.
    QCOMPARE(mkfifo(QFile::encodeName(path("pipe.png")).constData(), 0644), 0);

    sizes = { { "tiny.bmp", "3 × 2" }, { "small.png", "5 × 4" }, { "small.dat", "5 × 4" }, { "wide.png", "2000 × 1000" },
              { "huge.bmp", "5000 × 5000" } };
}

void TestPreview::shows_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QImage>("expected");   // null: "(None)"
    QTest::addColumn<QString>("size");
    const QImage none;
    QTest::newRow("BMP") << "tiny.bmp" << tinyPicture() << "3 × 2";
    QTest::newRow("PNG") << "small.png" << smallPicture() << "5 × 4";
    QTest::newRow("PNG named .dat") << "small.dat" << smallPicture() << "5 × 4";
    // The 1 x 1 image only says that a picture is expected; shows() checks this one by its colour
    // and proportions instead.
    QTest::newRow("larger than the pane") << "wide.png" << QImage(1, 1, QImage::Format_RGB32) << "2000 × 1000";
    QTest::newRow("truncated PNG") << "truncated.png" << none << "";
    QTest::newRow("text named PNG") << "garbage.png" << none << "";
    QTest::newRow("text") << "notes.txt" << none << "";
    // 5000 * 5000 is 25 million pixels: the size is still given, but no picture.
    QTest::newRow("above 16 megapixels") << "huge.bmp" << none << "5000 × 5000";
    QTest::newRow("folder") << "folder" << none << "";
    QTest::newRow("FIFO") << "pipe.png" << none << "";
    QTest::newRow("missing") << "missing.png" << none << "";
    QTest::newRow("nothing") << "" << none << "";
}

void TestPreview::shows()
{
    QFETCH(QString, name);
    QFETCH(QImage, expected);
    QFETCH(QString, size);

    PreviewPane pane;
    pane.resize(300, 320);
    QVERIFY(showExposed(pane));
    // An empty name must reach the pane as an empty string, since path("") would name the
    // temporary folder.
    pane.showFile(name.isEmpty() ? QString() : path(name));
    // Decoding takes place on another thread, so the labels are checked only when it is over.
    QTRY_VERIFY(!pane.isLoading());

    QLabel *view = pictureOf(pane);
    QVERIFY(view);
    QCOMPARE(view->text(), expected.isNull() ? QStringLiteral("(None)") : QString());
    QCOMPARE(sizeOf(pane)->text(), size);
    if (expected.isNull())
        return;

    // Without the label's frame and margins, this is the room that the picture can use.
    const QSize inside = view->contentsRect().size();
    for (const qreal ratio : { 1.0, 1.25, 1.75, 2.0 }) {
        const QImage image = shot(view, ratio);
        const QSizeF area = QSizeF(inside) * ratio;   // device pixels
        if (name == "wide.png") {
            // Reduced to fit the width, its aspect kept.
            const QRect box = boxOf(image, WideColour);
            // Up to two device pixels may be lost to rounding: in an area 350 wide, the picture
            // may be 348 to 350 wide.
            QVERIFY2(box.width() <= area.width() && box.width() >= area.width() - 2,
                     qPrintable(QStringLiteral("%1 wide in %2").arg(box.width()).arg(area.width())));
            // The original is twice as wide as high, so 350 wide allows a height of 174 to 176.
            QVERIFY(qAbs(box.width() - 2 * box.height()) <= 2);
            continue;
        }
        const int factor = crispFactor(image, expected);
        QVERIFY2(factor > 0, qPrintable(QStringLiteral("not crisp at %1").arg(ratio)));
        // The largest whole factor that fits.
        QVERIFY(expected.width() * factor <= area.width() && expected.height() * factor <= area.height());
        // One more step must not fit, give or take a pixel. With a 3 x 2 picture in an area 350
        // wide and high enough, 116 passes, as 117 * 3 = 351 is above 349; 115 fails, as 116 * 3 =
        // 348 is not.
        QVERIFY2(expected.width() * (factor + 1) > area.width() - 1
                     || expected.height() * (factor + 1) > area.height() - 1,
                 qPrintable(QStringLiteral("factor %1 at %2").arg(factor).arg(ratio)));
    }
}

void TestPreview::decodedOffTheUserInterfaceThread()
{
    PreviewPane pane;
    QThread *decodedOn = nullptr;
    QString decoded;
    // The direct connection runs this on the thread that emits the signal. A queued one would run
    // it on the pane's thread, and currentThread() would prove nothing.
    connect(&pane, &PreviewPane::decoding, &pane, [&](const QString &file) {
        decodedOn = QThread::currentThread();
        decoded = file;
    }, Qt::DirectConnection);
    pane.showFile(path("tiny.bmp"));
    // The worker writes the two variables above, so they are read only after loading has ended.
    QTRY_VERIFY(!pane.isLoading());
    QCOMPARE(decoded, path("tiny.bmp"));
    QVERIFY(decodedOn);
    QVERIFY(decodedOn != pane.thread());
    QCOMPARE(sizeOf(pane)->text(), QStringLiteral("3 × 2"));
}

void TestPreview::supersededPictureNeverShown()
{
    // The first picture's decoding is held until a second one was asked for;
    // one thread decodes, so its result arrives before the second's.
    PreviewPane pane;
    // The worker reports through started that it has reached the first picture, then waits on
    // proceed.
    QSemaphore started, proceed;
    // Lets the worker go on when a check below fails and returns early. Declared last, it runs
    // before the semaphores and the pane are destroyed; on the normal path it is only a spare
    // release.
    auto release = qScopeGuard([&] { proceed.release(); });
    connect(&pane, &PreviewPane::decoding, &pane, [&](const QString &file) {
        if (file.endsWith("small.png")) {
            started.release();
            // This blocks the decoding thread alone, thanks to the direct connection; on the
            // test's own thread it would wait for a release that comes later in the same function.
            proceed.acquire();
        }
    }, Qt::DirectConnection);
    QStringList shown;
    // Notes the label at every change, so that even a brief showing of the first picture is
    // caught.
    connect(&pane, &PreviewPane::changed, &pane, [&] { shown << sizeOf(pane)->text(); });

    pane.showFile(path("small.png"));
    // Waits ten seconds at most, so a decoding that never starts fails the test instead of hanging
    // it.
    QVERIFY(started.tryAcquire(1, 10000));
    QVERIFY(pane.isLoading());
    pane.showFile(path("tiny.bmp"));
    proceed.release();
    QTRY_VERIFY(!pane.isLoading());
    // Delivers any result still queued, which must not replace the second picture.
    QCoreApplication::processEvents();
    QCOMPARE(sizeOf(pane)->text(), QStringLiteral("3 × 2"));
    QCOMPARE(pane.fileName(), path("tiny.bmp"));
    QVERIFY2(!shown.contains("5 × 4"), qPrintable(shown.join(", ")));
}

void TestPreview::followsTheSelection()
{
    SaveDialog dialog;
    dialog.setDirectory(dir.path());
    QVERIFY(showExposed(dialog));
    auto *pane = dialog.findChild<PreviewPane *>();
    QVERIFY(pane);
    QAbstractItemView *files = fileView(dialog);
    QVERIFY(files);
    // The file system model lists a folder in the background, so the rows arrive some time after
    // the dialog is shown.
    QTRY_VERIFY(files->model()->rowCount(files->rootIndex()) >= int(sizes.size()));

    // By mouse.
    QModelIndex tiny;
    for (int row = 0; row < files->model()->rowCount(files->rootIndex()); ++row) {
        const QModelIndex index = files->model()->index(row, 0, files->rootIndex());
        if (index.data().toString() == "tiny.bmp")
            tiny = index;
    }
    QVERIFY(tiny.isValid());
    // Brings the row into view first, so that the click at its centre falls inside the viewport.
    files->scrollTo(tiny);
    QTest::mouseClick(files->viewport(), Qt::LeftButton, {}, files->visualRect(tiny).center());
    QTRY_COMPARE(pane->fileName(), path("tiny.bmp"));
    QTRY_VERIFY(!pane->isLoading());
    QCOMPARE(sizeOf(*pane)->text(), QStringLiteral("3 × 2"));
    QCOMPARE(pictureOf(*pane)->text(), QString());
    // Crisp in the whole dialog too, where the pane lies at a fraction of a
    // device pixel at some scales.
    for (const qreal ratio : { 1.0, 1.25, 1.75 })
        QVERIFY2(crispFactor(shot(&dialog, ratio), tinyPicture()) > 0, qPrintable(QString::number(ratio)));

    // By keyboard: whatever comes next, the pane shows it at once.
    files->setFocus();
    // Each key has to move to another file, which the check on now makes sure of. That takes at
    // least two rows above tiny.bmp, one for Up and another for Home.
    for (const auto key : { Qt::Key_Up, Qt::Key_Home, Qt::Key_Down, Qt::Key_End }) {
        const QString before = currentPath(files);
        QTest::keyClick(files, key);
        const QString now = currentPath(files);
        QVERIFY(now != before);
        // Compared without waiting: the name has to follow the key at once, and only the decoding
        // may take time.
        QCOMPARE(pane->fileName(), now);
        QTRY_VERIFY(!pane->isLoading());
        const QString name = QFileInfo(now).fileName();
        QCOMPARE(sizeOf(*pane)->text(), sizes.value(name));
        // huge.bmp has a size in the table but is too large to be shown, so it counts as no
        // picture here.
        const bool isPicture = sizes.contains(name) && name != "huge.bmp";
        QCOMPARE(pictureOf(*pane)->text(), isPicture ? QString() : QStringLiteral("(None)"));
    }
}

void TestPreview::besideTheFileListAndResizable()
{
    SaveDialog dialog;
    dialog.setDirectory(dir.path());
    QVERIFY(showExposed(dialog));
    auto *pane = dialog.findChild<PreviewPane *>();
    QVERIFY(pane);
    // indexOf() is -1 for a widget that the dialog's own layout does not manage.
    QVERIFY(dialog.layout()->indexOf(pane) >= 0);
    QAbstractItemView *files = fileView(dialog);
    QVERIFY(files);

    // Puts both widgets into the dialog's coordinates, since their own positions are relative to
    // different parents.
    const auto place = [&](QWidget *widget) { return QRect(widget->mapTo(&dialog, QPoint()), widget->size()); };
    QVERIFY(place(pane).left() >= place(files).right());
    // Two vertical ranges overlap when each begins above the other's end, so the pane is beside
    // the list and not below it.
    QVERIFY(place(pane).top() < place(files).bottom() && place(files).top() < place(pane).bottom());

    const QSize before = pictureOf(*pane)->size();
    const QSize filesBefore = files->size();
    dialog.resize(dialog.size() + QSize(200, 150));
    // Waited for, as the new layout may take effect only after further events. Both the pane and
    // the file list have to gain from the added room.
    QTRY_VERIFY(pictureOf(*pane)->height() > before.height());
    QVERIFY(files->width() > filesBefore.width());
    // And back to its smallest size.
    dialog.resize(dialog.minimumSizeHint());
    QTRY_VERIFY(pictureOf(*pane)->height() <= before.height());
}

void TestPreview::accessibleNames()
{
    PreviewPane pane;
    QVERIFY(showExposed(pane));
    pane.showFile(path("small.png"));
    QTRY_VERIFY(!pane.isLoading());
    const auto name = [](QWidget *widget) {
        return QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Name);
    };
    const auto description = [](QWidget *widget) {
        return QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Description);
    };
    QCOMPARE(name(&pane), QStringLiteral("Preview"));
    QCOMPARE(name(sizeOf(pane)), QStringLiteral("Picture size"));
    // Spelled out in words, where the label itself shows "5 × 4".
    QCOMPARE(description(sizeOf(pane)), QStringLiteral("5 by 4 pixels"));
    QCOMPARE(name(pictureOf(pane)), QStringLiteral("Preview picture"));
    // Nothing has to be decoded for an empty name, so the description is expected to change
    // without a wait.
    pane.showFile(QString());
    QCOMPARE(description(pictureOf(pane)), QStringLiteral("No picture"));
}

QTEST_MAIN(TestPreview)
#include "tst_preview.moc"
