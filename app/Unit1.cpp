#include "Unit1.h"

#include "Application.h"
#include "SaveDialog.h"
#include "SaveFile.h"

#include <QColorDialog>
#include <QDir>
#include <QGuiApplication>
#include <QImageWriter>
#include <QPainter>
#include <QScreen>
#include <QShortcut>
#include <QStyle>
#include <QStyleFactory>

#include <stdexcept>
#include <vector>

namespace {

constexpr int PicSize = 255;   // Pic is 255 x 255, one less than PaintBox
constexpr int PicRows = 255;   // rows of the triangle drawn by one run

// The wait cursor for as long as it lives, however the scope is left.
class WaitCursor
{
public:
    WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;
};

std::runtime_error Error(const QString &message)
{
    return std::runtime_error(message.toStdString());
}

} // namespace

template <typename Handler>
void TMainForm::Handle(Handler handler)
{
    try {
        handler();
    } catch (const std::exception &error) {
        ShowException(error);
    }
}

TMainForm::TMainForm(QWidget *parent)
    : QWidget(parent)
{
    setupUi(this);

    // The form is laid out to the pixel for the classic Windows metrics:
    // in the styles of today the radio buttons' captions would not fit.
    if (QStyle *classic = QStyleFactory::create(QStringLiteral("Windows"))) {
        classic->setParent(this);
        setStyle(classic);
        for (QWidget *control : findChildren<QWidget *>())
            control->setStyle(classic);
    }
    QFont narrower = font();
    narrower.setStretch(94);
    setFont(narrower);

    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                   | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowCloseButtonHint);
    setFixedSize(size());

    // The window takes the colour of a button face, and so does the
    // read-only edit; the drawing area's own colour is white, although it
    // never paints it.
    QPalette windowPalette = palette();
    windowPalette.setColor(QPalette::Window, windowPalette.color(QPalette::Button));
    setPalette(windowPalette);
    QPalette editPalette = Edit1->palette();
    editPalette.setColor(QPalette::Base, editPalette.color(QPalette::Button));
    Edit1->setPalette(editPalette);
    QPalette boxPalette = PaintBox->palette();
    boxPalette.setColor(QPalette::Window, Qt::white);
    PaintBox->setPalette(boxPalette);

    Factor->setAssociate(Edit1);

    // Go is the default button: Enter anywhere in the window presses it.
    for (const auto key : { Qt::Key_Return, Qt::Key_Enter }) {
        auto *enter = new QShortcut(QKeySequence(key), this);
        connect(enter, &QShortcut::activated, OK, &QPushButton::click);
    }

    ColorDlg = new QColorDialog(this);
    ColorDlg->setObjectName(QStringLiteral("ColorDlg"));
    ColorDlg->setOption(QColorDialog::DontUseNativeDialog);

    SaveDlg = new SaveDialog(this);
    SaveDlg->setObjectName(QStringLiteral("SaveDlg"));
    SaveDlg->setWindowTitle(tr("Save Picture"));
    SaveDlg->setNameFilters({ tr("Bitmaps (*.bmp)"), tr("All Files (*.*)") });
    SaveDlg->setDefaultSuffix(QStringLiteral("bmp"));

    connect(OK, &QPushButton::clicked, this, [this] { Handle([this] { OKClick(); }); });
    connect(PaintBox, &PaintArea::paint, this, [this](QPainter *canvas, const QRect &rect) {
        Handle([=] { PaintBoxPaint(canvas, rect); });
    });
    connect(PaintBox, &PaintArea::clicked, this, [this] { Handle([this] { PaintBoxClick(); }); });
    for (Shape *swatch : { FG, BG }) {
        connect(swatch, &Shape::mouseDown, this, [this](Shape *sender, Qt::MouseButton button) {
            Handle([=] { SHMouseDown(sender, button); });
        });
    }
    connect(Grad, &PaintArea::paint, this, [this](QPainter *canvas, const QRect &rect) {
        Handle([=] { GradPaint(canvas, rect); });
    });

    if (const QScreen *where = screen())
        move(where->availableGeometry().center() - rect().center());

    Handle([this] { FormCreate(); });
}

TMainForm::~TMainForm() = default;

// Handlers

void TMainForm::FormCreate()
{
    PreparePic();
    BuildGradPic();
    OK->click();
}

void TMainForm::OKClick()
{
    WaitCursor busy;
    const TUpdateMode mode = UpPix->isChecked()    ? TUpdateMode::Pixel
                             : UpLine->isChecked() ? TUpdateMode::Line
                                                   : TUpdateMode::CompleteTriangle;
    DrawTriangle(Factor->position(), QColorToColor(FG->brushColor()),
                 QColorToColor(BG->brushColor()), mode);
}

void TMainForm::PaintBoxPaint(QPainter *canvas, const QRect &rect)
{
    // Only Pic is painted: the last column and row of the box stay as the
    // window painted them.
    const QRect area = rect & Pic.rect();
    if (area.isEmpty())
        return;
    const QTransform toDevice = canvas->deviceTransform();
    if (toDevice.type() <= QTransform::TxTranslate) {
        canvas->drawImage(area.topLeft(), Pic, area);
        return;
    }

    // On a scaled screen each raster pixel is painted as a block of device
    // pixels by hand rather than left to QPainter's scaling. The blocks'
    // edges are where Qt puts the edges of any area it clears and sends to
    // the screen: the logical edge (counted from the window's corner) times
    // the scale, rounded. So a copy of any part of Pic paints exactly the
    // device pixels that Qt cleared for it, and every copy maps a raster
    // pixel to the same device pixels as a copy of the whole raster does.
    // (QPainter's scaled drawImage() rounds the position and the size of a
    // part each on its own: at 125 % a row 1.25 device pixels high came out
    // 1 high where Qt had cleared 2, leaving grey stripes.)
    const qreal scale = toDevice.m11();
    const int originX = qRound(toDevice.dx() / scale);
    const int originY = qRound(toDevice.dy() / scale);
    const auto edge = [scale](int logical) { return qRound(qreal(logical) * scale); };

    const int left = edge(originX + area.left());
    const int width = edge(originX + area.right() + 1) - left;
    const int top = edge(originY + area.top());
    const int height = edge(originY + area.bottom() + 1) - top;
    if (width <= 0 || height <= 0)
        return;
    if (ShownPart.width() < width || ShownPart.height() < height)
        ShownPart = QImage(qMax(width, ShownPart.width()), qMax(height, ShownPart.height()),
                           QImage::Format_RGB32);

    for (int y = area.top(); y <= area.bottom(); ++y) {
        const int first = edge(originY + y) - top;
        const int last = edge(originY + y + 1) - top;
        if (first == last)
            continue;
        const auto *from = reinterpret_cast<const QRgb *>(Pic.constScanLine(y));
        auto *line = reinterpret_cast<QRgb *>(ShownPart.scanLine(first));
        int u = 0;
        for (int x = area.left(); x <= area.right(); ++x)
            for (const int end = edge(originX + x + 1) - left; u < end; ++u)
                line[u] = from[x];
        for (int row = first + 1; row < last; ++row) {
            auto *copy = reinterpret_cast<QRgb *>(ShownPart.scanLine(row));
            for (int i = 0; i < width; ++i)
                copy[i] = line[i];
        }
    }

    // Drawn in device pixels, unscaled.
    const QTransform world = canvas->worldTransform();
    canvas->setWorldTransform(toDevice.inverted(), true);
    canvas->drawImage(QPoint(left, top), ShownPart, QRect(0, 0, width, height));
    canvas->setWorldTransform(world);
}

void TMainForm::PaintBoxClick()
{
    if (!SaveDlg->execute())
        return;
    SavePic(SaveDlg->fileName());
}

void TMainForm::SHMouseDown(Shape *Sender, Qt::MouseButton Button)
{
    if (Button == Qt::LeftButton) {
        ColorDlg->setCurrentColor(Sender->brushColor());
        if (ColorDlg->exec() == QDialog::Accepted)
            Sender->setBrushColor(ColorDlg->selectedColor());
    }
    ClearPic(QColorToColor(FG->brushColor()), QColorToColor(BG->brushColor()));
    ShowPic();
}

void TMainForm::GradPaint(QPainter *canvas, const QRect &)
{
    canvas->drawImage(0, 0, GradPic);
}

// The picture raster

void TMainForm::PreparePic()
{
    Pic = QImage(PicSize, PicSize, QImage::Format_RGB32);
    ClearPic(clBlack, clWhite);
}

void TMainForm::ClearPic(TColor fg, TColor bg)
{
    PicPen = fg;
    PicBrush = bg;
    Pic.fill(ColorToRgb(PicBrush));
    PicChanged = Pic.rect();
}

void TMainForm::ShowPic()
{
    QRect area = WholeCopies ? Pic.rect() : PicChanged;
    PicChanged = QRect();
    // A copy with nothing new in it still goes to the screen, as a single
    // pixel, so that every copy asked for is made.
    if (area.isEmpty())
        area = QRect(0, 0, 1, 1);
    // repaint() paints at once, inside the run, rather than at the next
    // return to the event loop.
    //
    // Qt's X11 backing store keeps a list of the areas it has handed to the
    // X server since it last waited for the server, and every copy costs
    // time in proportion to that list; thousands of single-pixel copies
    // would make it long. So now and then a copy takes in the area of the
    // copy before it again: the store then waits for the server once and
    // starts its list afresh. Elsewhere this only copies a few pixels twice.
    if (++CopiesSinceRecopy >= RecopyInterval) {
        CopiesSinceRecopy = 0;
        PaintBox->repaint(QRegion(area) + LastCopy);
    } else {
        PaintBox->repaint(area);
    }
    LastCopy = area;
}

// The generator

void TMainForm::DrawTriangle(int factor, TColor fg, TColor bg, TUpdateMode mode)
{
    if (factor < 1)
        throw Error(tr("Factor %1 is not a positive number").arg(factor));

    ClearPic(fg, bg);
    FactorVal = factor;
    CurCol = 0;
    CurRow = 0;
    RunMode = mode;

    // Cell values are kept unreduced (each one at most 2 * factor - 2) and
    // reduced again when they are tested.
    std::vector<int> PrevList;
    std::vector<int> CurList;
    PrevList.reserve(PicRows + 2);
    CurList.reserve(PicRows + 2);

    PlotCell(0, 0);
    PrevList.assign(2, 1);
    CurList.assign(2, 1);

    while (CurRow < PicRows) {
        const int n = int(CurList.size());
        CurCol = -(n / 2) - 1;
        for (int j = 0; j < n; ++j) {
            ++CurCol;
            if (CurList[j] % FactorVal != 0)
                PlotCell(CurCol, CurRow);
        }
        ++CurRow;
        if (mode == TUpdateMode::Line)
            ShowPic();

        PrevList = CurList;
        CurList.push_back(1);
        for (int j = 1; j < n; ++j)
            CurList[j] = PrevList[j - 1] % FactorVal + PrevList[j] % FactorVal;
    }

    if (mode == TUpdateMode::CompleteTriangle)
        ShowPic();
}

void TMainForm::PlotCell(int col, int row)
{
    const int x = ColToX(col);
    const int y = RowToY(row);
    if (unsigned(x) < unsigned(Pic.width()) && unsigned(y) < unsigned(Pic.height())) {
        reinterpret_cast<QRgb *>(Pic.scanLine(y))[x] = ColorToRgb(PicPen);
        PicChanged |= QRect(x, y, 1, 1);
    }
    if (RunMode == TUpdateMode::Pixel)
        ShowPic();
}

// The speed legend: a ramp from red on the left to blue on the right.

void TMainForm::BuildGradPic()
{
    const qreal scale = Grad->devicePixelRatioF();
    const int W = qRound(Grad->width() * scale);
    const int H = qRound(Grad->height() * scale);
    GradPic = QImage(W, H, QImage::Format_RGB32);
    GradPic.setDevicePixelRatio(scale);
    for (int y = 0; y < H; ++y) {
        auto *line = reinterpret_cast<QRgb *>(GradPic.scanLine(y));
        for (float x = 0.0f; x < W; x += 1.0f) {
            const long double share = static_cast<long double>(x) / W;
            const auto blue = static_cast<TColor>(share * 255);
            const auto red = static_cast<TColor>((1 - share) * 255);
            line[int(x)] = ColorToRgb(blue * 65536 + red);
        }
    }
}

// Saving

void TMainForm::SavePic(const QString &fileName) const
{
    // The picture goes to a temporary file beside the target, which replaces
    // the target only once it is complete: a failed save leaves an existing
    // file as it was and no partial file behind.
    const savefile::Result result = savefile::save(fileName, [this](QIODevice &file) {
        return QImageWriter(&file, "bmp").write(Pic);
    });
    if (result == savefile::Result::CannotCreate)
        throw Error(tr("Cannot create file %1").arg(QDir::toNativeSeparators(fileName)));
    if (result == savefile::Result::WriteError)
        throw Error(tr("Stream write error"));
}
