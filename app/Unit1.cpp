#include "Unit1.h"

#include "Application.h"
#include "Explorer.h"
#include "SaveDialog.h"
#include "SaveFile.h"

#include <QAction>
#include <QBuffer>
#include <QClipboard>
#include <QColorDialog>
#include <QDir>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImageWriter>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScreen>
#include <QShortcut>
#include <QStyle>
#include <QStyleFactory>
#include <QApplication>

#include <algorithm>
#include <memory>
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

bool IsDark(const QPalette &palette)
{
    return palette.color(QPalette::Window).lightness()
           < palette.color(QPalette::WindowText).lightness();
}

// The light palette the window is drawn for: Qt's own, as on a desktop that
// sets none.
QPalette LightPalette()
{
    const QColor face(0xef, 0xef, 0xef);
    QPalette light(Qt::black, face, Qt::white, QColor(0x9f, 0x9f, 0x9f), QColor(0xb8, 0xb8, 0xb8),
                   Qt::black, Qt::white, Qt::white, face);
    light.setColor(QPalette::Midlight, QColor(0xca, 0xca, 0xca));
    light.setColor(QPalette::Shadow, QColor(0x76, 0x76, 0x76));
    light.setColor(QPalette::Highlight, QColor(0x30, 0x8c, 0xc6));
    light.setColor(QPalette::HighlightedText, Qt::white);
    light.setColor(QPalette::AlternateBase, QColor(0xf7, 0xf7, 0xf7));
    light.setColor(QPalette::ToolTipBase, QColor(0xff, 0xff, 0xdc));
    light.setColor(QPalette::ToolTipText, Qt::black);
    light.setColor(QPalette::Link, Qt::blue);
    light.setColor(QPalette::LinkVisited, Qt::magenta);
    light.setColor(QPalette::PlaceholderText, QColor(0, 0, 0, 128));
    const QColor greyed(0xbe, 0xbe, 0xbe);
    for (const auto role : { QPalette::WindowText, QPalette::Text, QPalette::ButtonText })
        light.setColor(QPalette::Disabled, role, greyed);
    light.setColor(QPalette::Disabled, QPalette::Base, face);
    light.setColor(QPalette::Disabled, QPalette::Highlight, QColor(0x91, 0x91, 0x91));
    return light;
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
    FitCaptions();

    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                   | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowCloseButtonHint);
    setFixedSize(size());

    SetUpPalette();

    Factor->setAssociate(Edit1);
    // The factor edit's one number is not worth copying: the window's own
    // shortcuts (Ctrl+C copies the picture) win over the edit's.
    Edit1->installEventFilter(this);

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

    // The picture's menu; its shortcuts work anywhere in the window.
    CopyAction = new QAction(tr("Copy Picture"), this);
    CopyAction->setObjectName(QStringLiteral("CopyAction"));
    CopyAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    SaveAction = new QAction(tr("Save Picture..."), this);
    SaveAction->setObjectName(QStringLiteral("SaveAction"));
    SaveAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    ExploreAction = new QAction(tr("Explore..."), this);
    ExploreAction->setObjectName(QStringLiteral("ExploreAction"));
    ExploreAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    PicMenu = new QMenu(this);
    PicMenu->setObjectName(QStringLiteral("PicMenu"));
    for (QAction *action : { CopyAction, SaveAction, ExploreAction }) {
        action->setShortcutContext(Qt::WindowShortcut);
        action->setShortcutVisibleInContextMenu(true);
        addAction(action);
        PicMenu->addAction(action);
    }
    PaintBox->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(PaintBox, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        ShowPicMenu(PaintBox->mapToGlobal(pos));
    });
    // From the keyboard the menu opens in the middle of the picture.
    for (const QKeySequence &key : { QKeySequence(Qt::Key_Menu), QKeySequence(Qt::SHIFT | Qt::Key_F10) }) {
        auto *menuKey = new QShortcut(key, this);
        connect(menuKey, &QShortcut::activated, this, [this] {
            ShowPicMenu(PaintBox->mapToGlobal(Pic.rect().center()));
        });
    }

    connect(OK, &QPushButton::clicked, this, [this] { Handle([this] { OKClick(); }); });
    connect(PaintBox, &PaintArea::paint, this, [this](QPainter *canvas, const QRect &rect) {
        Handle([=] { PaintBoxPaint(canvas, rect); });
    });
    connect(PaintBox, &PaintArea::clicked, this, [this] { Handle([this] { PaintBoxClick(); }); });
    connect(SaveAction, &QAction::triggered, this, [this] { Handle([this] { PaintBoxClick(); }); });
    connect(CopyAction, &QAction::triggered, this, [this] { Handle([this] { CopyPic(); }); });
    connect(ExploreAction, &QAction::triggered, this, &TMainForm::Explore);
    for (Shape *swatch : { FG, BG }) {
        connect(swatch, &Shape::mouseDown, this, [this](Shape *sender, Qt::MouseButton button) {
            Handle([=] { SHMouseDown(sender, button); });
        });
    }
    connect(Grad, &PaintArea::paint, this, [this](QPainter *canvas, const QRect &rect) {
        Handle([=] { GradPaint(canvas, rect); });
    });

    PlaceOnScreen();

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
    if (!Answering())
        return;
    if (!SaveDlg->execute())
        return;
    SavePic(SaveDlg->fileName());
}

void TMainForm::SHMouseDown(Shape *Sender, Qt::MouseButton Button)
{
    if (!Answering())
        return;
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

void TMainForm::ShowPicMenu(const QPoint &globalPos)
{
    if (Answering())
        PicMenu->popup(globalPos);
}

void TMainForm::Explore()
{
    if (!Answering())
        return;
    // One explorer: asking again brings it to the front. Once closed, it
    // opens afresh on the factor and colours shown now.
    if (!Explorer || !Explorer->isVisible()) {
        Explorer = std::make_unique<ExplorerWindow>(
            std::uint32_t(Factor->position()), FG->brushColor().rgb(), BG->brushColor().rgb());
        for (Shape *swatch : { FG, BG }) // and follows the colours while it is open
            connect(swatch, &Shape::brushColorChanged, Explorer.get(), [this] { Explorer->setColours(FG->brushColor().rgb(), BG->brushColor().rgb()); });
    }
    Explorer->show();
    Explorer->raise();
    Explorer->activateWindow();
}

bool TMainForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Edit1 && event->type() == QEvent::ShortcutOverride) {
        const QKeySequence pressed(static_cast<QKeyEvent *>(event)->keyCombination());
        for (const QAction *action : actions()) {
            if (action->shortcut() == pressed) {
                event->ignore();
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TMainForm::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::ApplicationPaletteChange)
        SetUpPalette();
    QWidget::changeEvent(event);
}

// The window's look on any desktop

void TMainForm::SetUpPalette()
{
    // The window takes the colour of a button face, and so does the
    // read-only edit; the drawing area's own colour is white, although it
    // never paints it. The captions' colours are made for a light window:
    // under a dark desktop palette the window keeps a light one.
    QPalette windowPalette = IsDark(QApplication::palette()) ? LightPalette() : palette();
    windowPalette.setColor(QPalette::Window, windowPalette.color(QPalette::Button));
    setPalette(windowPalette);
    QPalette editPalette = Edit1->palette();
    editPalette.setColor(QPalette::Base, editPalette.color(QPalette::Button));
    Edit1->setPalette(editPalette);
    QPalette boxPalette = PaintBox->palette();
    boxPalette.setColor(QPalette::Window, Qt::white);
    PaintBox->setPalette(boxPalette);
}

void TMainForm::FitCaptions()
{
    // Each captioned control with the room it has for its caption.
    struct Caption
    {
        QWidget *control;
        QString text;
        int room;
    };
    std::vector<Caption> captions;
    for (QLabel *label : { Label1, Label2, Label3, Label4, Label5, Label6 })
        captions.push_back({ label, label->text(), label->width() });
    for (QRadioButton *radio : { UpPix, UpLine, UpCom }) {
        const QStyle *look = radio->style();
        const int indicator = look->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, radio)
                              + look->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, nullptr, radio);
        captions.push_back({ radio, radio->text(), radio->width() - indicator });
    }
    captions.push_back({ OK, OK->text(), OK->width() - 8 });
    captions.push_back({ UpBox, UpBox->title(), UpBox->width() - 16 });
    captions.push_back({ Edit1, QString::number(Factor->maximum()), Edit1->width() - 8 });

    // Measured in each control's own font: the legend's style sheet makes
    // its captions bold, and keeps them from taking the form's font.
    const auto fits = [&] {
        for (const Caption &caption : captions) {
            caption.control->ensurePolished();
            if (caption.control->fontMetrics().horizontalAdvance(caption.text) > caption.room)
                return false;
        }
        return true;
    };
    if (fits())
        return;

    // The font the form was made for is missing: take the desktop's sans
    // serif font, as large and as wide as lets every caption fit.
    QFont fallback = font();
    fallback.setFamily(QFontInfo(QFontDatabase::systemFont(QFontDatabase::GeneralFont)).family());
    const int largest = QFontInfo(font()).pixelSize();
    for (int pixels = largest; pixels >= largest - 4 && pixels > 6; --pixels) {
        for (const int stretch : { 94, 87, 80 }) {
            fallback.setPixelSize(pixels);
            fallback.setStretch(stretch);
            for (QWidget *w : { static_cast<QWidget *>(this), static_cast<QWidget *>(Label5),
                                static_cast<QWidget *>(Label6) })
                w->setFont(fallback);
            if (fits())
                return;
        }
    }
}

void TMainForm::PlaceOnScreen()
{
    // Centred in the screen's available area; a window larger than that area
    // keeps its top left corner, and so its title bar, inside it.
    const QScreen *where = screen();
    if (!where)
        return;
    const QRect area = where->availableGeometry();
    QPoint at = area.center() - rect().center();
    at.setX(qMax(at.x(), area.left()));
    at.setY(qMax(at.y(), area.top()));
    move(at);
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

// Saving and copying

void TMainForm::SavePic(const QString &fileName) const
{
    // The picture goes to a temporary file beside the target, which replaces
    // the target only once it is complete: a failed save leaves an existing
    // file as it was and no partial file behind.
    const savefile::Result result = savefile::save(fileName, [this](QIODevice &file) {
        return QImageWriter(&file, "bmp").write(Pic);
    });
    if (result == savefile::Status::CannotCreate)
        throw Error(tr("Cannot create file %1").arg(QDir::toNativeSeparators(fileName)));
    if (result != savefile::Status::Saved)
        throw Error(tr("Stream write error"));
}

void TMainForm::CopyPic() const
{
    // Pic itself, and the same pixels as PNG and BMP files for programs that
    // ask for those.
    auto data = std::make_unique<QMimeData>();
    data->setImageData(Pic);
    for (const char *format : { "png", "bmp" }) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        if (!QImageWriter(&buffer, format).write(Pic))
            throw Error(tr("Cannot copy the picture"));
        data->setData(QStringLiteral("image/") + QLatin1String(format), bytes);
    }
    QGuiApplication::clipboard()->setMimeData(data.release());
}
