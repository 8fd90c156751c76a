// The explorer's tile scheduler without a view: which tiles it asks for, in
// what order, what it keeps, what it drops when the view moves, failed tiles
// and completion. The tiles' work is played by the test, which hands back
// made-up pictures; expected tiles are worked out by hand from the views.

#include "explorer/Tiles.h"

#include <QtTest>

#include <vector>

using explorer::TileKey;
using explorer::Tiles;
using view::Scale;
using view::Viewport;
using view::Wide;

namespace {

constexpr int Side = 128;

Viewport viewAt(QSize size, Scale scale, Wide x, Wide y)
{
    Viewport v;
    v.set(size, scale, x, y);
    return v;
}

// "x,y,samples" for each request, in order.
QString spots(const std::vector<Tiles::Request> &requests)
{
    QStringList list;
    for (const Tiles::Request &r : requests)
        list << QStringLiteral("%1,%2,%3").arg(r.key.x).arg(r.key.y).arg(r.key.samples);
    return list.join(QLatin1Char(' '));
}

QImage picture(QRgb colour)
{
    QImage image(Side, Side, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// Gives every request its picture, of one colour.
void deliverAll(Tiles &tiles, const std::vector<Tiles::Request> &requests, QRgb colour)
{
    for (const Tiles::Request &r : requests)
        QVERIFY(tiles.ready(r.key, r.generation, picture(colour)));
}

} // namespace

class TestTiles : public QObject
{
    Q_OBJECT

private slots:
    void wanted_data();
    void wanted();
    void readyTileIsKept();
    void movedViewDropsJobs();
    void failedTileIsRetriedOnce();
    void evictionKeepsTheRecentlyUsed();
    void completion();
};

void TestTiles::wanted_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<quint64>("pixels");
    QTest::addColumn<quint64>("cells");
    QTest::addColumn<qint64>("x");
    QTest::addColumn<qint64>("y");
    QTest::addColumn<bool>("supersampling");
    QTest::addColumn<QString>("expected");

    QTest::newRow("one tile") << QSize(128, 128) << 1ull << 1ull << 0ll << 0ll << true
                              << "0,0,1";
    // Centre (128, 128): every tile as near, so row by row.
    QTest::newRow("four, row by row") << QSize(256, 256) << 1ull << 1ull << 0ll << 0ll << true
                                      << "0,0,1 1,0,1 0,1,1 1,1,1";
    // Centre (64, 64), the middle of tile (0, 0); then its four sides, then
    // the corners.
    QTest::newRow("the middle first")
        << QSize(256, 256) << 1ull << 1ull << -64ll << -64ll << true
        << "0,0,1 0,-1,1 -1,0,1 1,0,1 0,1,1 -1,-1,1 1,-1,1 -1,1,1 1,1,1";
    // Pixels 127 .. 256 across: one pixel of tile 0, all of 1, one of 2.
    QTest::newRow("a row across three") << QSize(130, 1) << 1ull << 1ull << 127ll << 0ll << true
                                        << "1,0,1 0,0,1 2,0,1";
    QTest::newRow("zoomed out: refined after")
        << QSize(256, 128) << 1ull << 2ull << 0ll << 0ll << true << "0,0,1 1,0,1 0,0,4 1,0,4";
    QTest::newRow("zoomed out, supersampling off")
        << QSize(256, 128) << 1ull << 2ull << 0ll << 0ll << false << "0,0,1 1,0,1";
    QTest::newRow("zoomed in: never refined")
        << QSize(256, 128) << 4ull << 1ull << 0ll << 0ll << true << "0,0,1 1,0,1";
}

void TestTiles::wanted()
{
    QFETCH(QSize, size);
    QFETCH(quint64, pixels);
    QFETCH(quint64, cells);
    QFETCH(qint64, x);
    QFETCH(qint64, y);
    QFETCH(bool, supersampling);
    QFETCH(QString, expected);

    const Viewport v = viewAt(size, Scale{ pixels, cells }, x, y);
    QVERIFY(v.originX() == x && v.originY() == y);
    Tiles tiles;
    tiles.setView(v, supersampling);
    const auto requests = tiles.request();
    QVERIFY(requests);
    QCOMPARE(spots(*requests), expected);
    for (const Tiles::Request &r : *requests) {
        QCOMPARE(quint64(r.key.pixels), pixels);
        QCOMPARE(quint64(r.key.cells), cells);
        QVERIFY(r.key.phaseX == v.phaseX() && r.key.phaseY == v.phaseY());
        QCOMPARE(r.generation, tiles.generation());
        QVERIFY(!r.token.cancelled());
        QVERIFY(r.started && !r.started->load());
        QVERIFY(tiles.pending(r.key));
    }
    QVERIFY(!tiles.complete());
    // The same tiles again: nothing new to ask for.
    QVERIFY(!tiles.request());
}

void TestTiles::readyTileIsKept()
{
    Tiles tiles;
    tiles.setView(viewAt(QSize(256, 128), Scale{ 1, 1 }, 0, 0), true);
    const auto first = *tiles.request();
    QCOMPARE(spots(first), QStringLiteral("0,0,1 1,0,1"));
    const QImage image = picture(0xFF112233);
    QVERIFY(tiles.ready(first[0].key, first[0].generation, image));
    QVERIFY(!tiles.pending(first[0].key));
    QVERIFY(tiles.best(0, 0));
    QCOMPARE(tiles.best(0, 0)->image, image);
    QVERIFY(!tiles.best(1, 0));

    // Asked anew: the tile that is there is not asked for again; the other
    // one comes again with its token, since its work has not started.
    tiles.viewChanged();
    auto again = *tiles.request();
    QCOMPARE(spots(again), QStringLiteral("1,0,1"));
    QVERIFY(again[0].token.flag() == first[1].token.flag());
    QVERIFY(again[0].started == first[1].started);

    // Under way: not asked for again either.
    again[0].started->store(true);
    tiles.viewChanged();
    QCOMPARE(spots(*tiles.request()), QString());
    QVERIFY(tiles.pending(first[1].key));

    // New colours: the work under way is cancelled, the kept tile is still
    // shown until its replacement comes, and everything is asked for anew.
    const int old = tiles.generation();
    tiles.renew();
    QVERIFY(first[1].token.cancelled());
    QVERIFY(!tiles.pending(first[1].key));
    QCOMPARE(tiles.best(0, 0)->image, image);
    QCOMPARE(tiles.best(0, 0)->generation, old);
    const auto renewed = *tiles.request();
    QCOMPARE(spots(renewed), QStringLiteral("0,0,1 1,0,1"));
    QVERIFY(!renewed[1].token.cancelled());
    // A result of the old colours that comes late is not kept.
    QVERIFY(!tiles.ready(first[1].key, old, picture(0xFF445566)));
    QVERIFY(!tiles.best(1, 0));
}

void TestTiles::movedViewDropsJobs()
{
    Tiles tiles;
    tiles.setView(viewAt(QSize(256, 128), Scale{ 1, 1 }, 0, 0), true);
    const auto first = *tiles.request();
    QCOMPARE(spots(first), QStringLiteral("0,0,1 1,0,1"));
    first[0].started->store(true); // running: its work looks at the token

    // A tile to the right: tile 0 leaves the view, tile 2 comes in.
    tiles.setView(viewAt(QSize(256, 128), Scale{ 1, 1 }, Side, 0), true);
    tiles.viewChanged();
    const auto moved = *tiles.request();
    QCOMPARE(spots(moved), QStringLiteral("1,0,1 2,0,1"));
    QVERIFY(first[0].token.cancelled());
    QVERIFY(!tiles.pending(first[0].key));
    QVERIFY(!first[1].token.cancelled());
    QVERIFY(moved[0].token.flag() == first[1].token.flag());
    QVERIFY(!moved[1].token.cancelled());

    // Zoomed: every tile of the other lattice goes.
    tiles.setView(viewAt(QSize(256, 128), Scale{ 2, 1 }, Side, 0), true);
    tiles.viewChanged();
    const auto zoomed = *tiles.request();
    QCOMPARE(spots(zoomed), QStringLiteral("1,0,1 2,0,1"));
    QCOMPARE(zoomed[0].key.pixels, std::uint64_t(2));
    QVERIFY(moved[0].token.cancelled());
    QVERIFY(moved[1].token.cancelled());

    // Stopped: everything is cancelled, and asked for anew afterwards.
    tiles.stop();
    QVERIFY(zoomed[0].token.cancelled() && zoomed[1].token.cancelled());
    QVERIFY(!tiles.pending(zoomed[0].key));
    const auto after = *tiles.request();
    QCOMPARE(spots(after), QStringLiteral("1,0,1 2,0,1"));
    QVERIFY(!after[0].token.cancelled());
}

void TestTiles::failedTileIsRetriedOnce()
{
    Tiles tiles;
    tiles.setView(viewAt(QSize(128, 128), Scale{ 1, 1 }, 0, 0), true);
    const auto first = *tiles.request();
    QCOMPARE(spots(first), QStringLiteral("0,0,1"));
    QVERIFY(!tiles.hatched(0, 0));
    QVERIFY(tiles.failed(first[0].key, first[0].generation));
    QVERIFY(tiles.hatched(0, 0));
    QVERIFY(!tiles.pending(first[0].key));
    QVERIFY(!tiles.complete());

    // Not again until the view changes.
    tiles.askAgain();
    QCOMPARE(spots(*tiles.request()), QString());
    // Once at the change of view.
    tiles.viewChanged();
    const auto retry = *tiles.request();
    QCOMPARE(spots(retry), QStringLiteral("0,0,1"));
    QVERIFY(tiles.hatched(0, 0)); // until it comes
    // Failed twice: hatched until the colours change, whatever the view does.
    QVERIFY(tiles.failed(retry[0].key, retry[0].generation));
    for (int i = 0; i < 2; ++i) {
        tiles.viewChanged();
        QCOMPARE(spots(*tiles.request()), QString());
        QVERIFY(tiles.hatched(0, 0));
    }

    // New colours: forgotten, asked for, and hatched no more once it comes.
    const int old = tiles.generation();
    tiles.renew();
    QVERIFY(!tiles.hatched(0, 0));
    const auto renewed = *tiles.request();
    QCOMPARE(spots(renewed), QStringLiteral("0,0,1"));
    // A failure of the old colours that comes late changes nothing.
    QVERIFY(!tiles.failed(first[0].key, old));
    QVERIFY(!tiles.hatched(0, 0));
    QVERIFY(tiles.ready(renewed[0].key, renewed[0].generation, picture(0xFF0000FF)));
    QVERIFY(tiles.complete());

    // A failure over a tile of older colours: hatched, not the old picture.
    tiles.renew();
    const auto third = *tiles.request();
    QVERIFY(tiles.failed(third[0].key, third[0].generation));
    QVERIFY(tiles.best(0, 0));
    QVERIFY(tiles.hatched(0, 0));
    // A retry that succeeds ends the hatching.
    tiles.viewChanged();
    const auto fourth = *tiles.request();
    QCOMPARE(spots(fourth), QStringLiteral("0,0,1"));
    QVERIFY(tiles.ready(fourth[0].key, fourth[0].generation, picture(0xFF00FF00)));
    QVERIFY(!tiles.hatched(0, 0));
    QVERIFY(tiles.complete());
}

void TestTiles::evictionKeepsTheRecentlyUsed()
{
    // One tile in view: the cache keeps 64 tiles (a few screens' worth,
    // never fewer than 64), trimmed each time tiles are asked for.
    Tiles tiles;
    const auto visit = [&tiles](int i) {
        tiles.setView(viewAt(QSize(Side, Side), Scale{ 1, 1 }, Wide(i) * Side, 0), true);
        tiles.viewChanged();
        return *tiles.request();
    };
    const auto colourOf = [](int i) { return QRgb(0xFF000000u | unsigned(i)); };
    const int count = 70;
    for (int i = 0; i < count; ++i) {
        const auto requests = visit(i);
        QCOMPARE(spots(requests), QStringLiteral("%1,0,1").arg(i));
        deliverAll(tiles, requests, colourOf(i));
    }
    // Trimmed to 64 when tile 69 was asked for; 69 came afterwards.
    for (int i = 0; i < count; ++i) {
        const Tiles::Tile *tile = tiles.find(tiles.keyAt(i, 0, 1));
        QCOMPARE(bool(tile), i >= count - 65);
        if (tile)
            QCOMPARE(tile->image.pixel(0, 0), colourOf(i));
    }
    // Tile 5, the oldest, seen again: kept, and not asked for; the oldest
    // now, tile 6, goes instead.
    QCOMPARE(spots(visit(5)), QString());
    QVERIFY(tiles.find(tiles.keyAt(5, 0, 1)));
    QVERIFY(!tiles.find(tiles.keyAt(6, 0, 1)));
    for (int i = 7; i < count; ++i)
        QVERIFY(tiles.find(tiles.keyAt(i, 0, 1)));

    // Three tiles in view (100 .. 102) that come together: at the next
    // request the cache is back to 64, the three oldest (7, 8, 9) gone.
    tiles.setView(viewAt(QSize(3 * Side, Side), Scale{ 1, 1 }, 100 * Side, 0), true);
    tiles.viewChanged();
    const auto three = *tiles.request();
    QCOMPARE(spots(three), QStringLiteral("101,0,1 100,0,1 102,0,1"));
    deliverAll(tiles, three, 0xFF0000FF);
    tiles.viewChanged();
    QCOMPARE(spots(*tiles.request()), QString());
    const auto kept = [](int i) { return i == 5 || (i >= 10 && i < 70) || (i >= 100 && i <= 102); };
    for (int i = 0; i <= 102; ++i)
        QCOMPARE(bool(tiles.find(tiles.keyAt(i, 0, 1))), kept(i));
}

void TestTiles::completion()
{
    // Zoomed out with supersampling: complete once both tiles are refined.
    Tiles tiles;
    tiles.setView(viewAt(QSize(256, 128), Scale{ 1, 2 }, 0, 0), true);
    const auto first = *tiles.request();
    QCOMPARE(spots(first), QStringLiteral("0,0,1 1,0,1 0,0,4 1,0,4"));
    QVERIFY(!tiles.complete());

    // A refined tile that comes first: the single-sample one is no longer
    // wanted, the refined one still is where only the single-sample one is.
    QVERIFY(tiles.ready(first[2].key, first[2].generation, picture(0xFF000004)));
    QVERIFY(tiles.ready(first[1].key, first[1].generation, picture(0xFF000001)));
    QVERIFY(!tiles.complete());
    tiles.viewChanged();
    QCOMPARE(spots(*tiles.request()), QStringLiteral("1,0,4"));
    QVERIFY(tiles.ready(first[3].key, first[3].generation, picture(0xFF000005)));
    QVERIFY(tiles.complete());
    QCOMPARE(tiles.best(0, 0)->image.pixel(0, 0), 0xFF000004u);
    QCOMPARE(tiles.best(1, 0)->image.pixel(0, 0), 0xFF000005u); // refined first

    // New colours: incomplete until all is refined again; meanwhile the old
    // pictures are shown, but a current single-sample one comes first.
    tiles.renew();
    QVERIFY(!tiles.complete());
    const auto renewed = *tiles.request();
    QCOMPARE(spots(renewed), QStringLiteral("0,0,1 1,0,1 0,0,4 1,0,4"));
    QCOMPARE(tiles.best(0, 0)->image.pixel(0, 0), 0xFF000004u);
    QVERIFY(tiles.ready(renewed[0].key, renewed[0].generation, picture(0xFF000010)));
    QCOMPARE(tiles.best(0, 0)->image.pixel(0, 0), 0xFF000010u);
    deliverAll(tiles, { renewed[2], renewed[3] }, 0xFF000020);
    QVERIFY(tiles.complete());

    // Supersampling off: the single-sample tiles decide, and one is missing.
    tiles.setView(viewAt(QSize(256, 128), Scale{ 1, 2 }, 0, 0), false);
    QVERIFY(!tiles.complete());
    tiles.viewChanged();
    QCOMPARE(spots(*tiles.request()), QStringLiteral("1,0,1"));

    // A view that reaches a tile not computed yet is incomplete.
    tiles.setView(viewAt(QSize(256, 128), Scale{ 1, 2 }, 1, 0), true);
    QVERIFY(!tiles.complete());
}

QTEST_GUILESS_MAIN(TestTiles)
#include "tst_tiles.moc"
