#include "app/Unit1.h"

#include "app/Application.h"
#include "picture/Clipboard.h"
#include "explorer/Explorer.h"
#include "widgets/SaveDialog.h"
#include "savefile/SaveFile.h"
#include "app/WindowLook.h"

#include <QAction>
#include <QClipboard>
#include <QColorDialog>
#include <QGuiApplication>
#include <QImageWriter>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QShortcut>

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

    look::useClassicStyle(this);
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

    CreateDialogs();
    CreatePicMenu();
    ConnectHandlers();
    look::placeOnScreen(this);

    Handle([this] { FormCreate(); });
}

void TMainForm::CreateDialogs()
{
    ColorDlg = new QColorDialog(this);
    ColorDlg->setObjectName(QStringLiteral("ColorDlg"));
    ColorDlg->setOption(QColorDialog::DontUseNativeDialog);

    SaveDlg = new SaveDialog(this);
    SaveDlg->setObjectName(QStringLiteral("SaveDlg"));
    SaveDlg->setWindowTitle(tr("Save Picture"));
    SaveDlg->setNameFilters({ tr("Bitmaps (*.bmp)"), tr("All Files (*.*)") });
    SaveDlg->setDefaultSuffix(QStringLiteral("bmp"));
}

void TMainForm::CreatePicMenu()
{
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
}

void TMainForm::ConnectHandlers()
{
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
    PaintBox->drawImage(canvas, rect, Pic);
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
        Explorer = std::make_unique<explorer::ExplorerWindow>(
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
    // never paints it.
    setPalette(look::windowPalette(palette()));
    QPalette editPalette = Edit1->palette();
    editPalette.setColor(QPalette::Base, editPalette.color(QPalette::Button));
    Edit1->setPalette(editPalette);
    QPalette boxPalette = PaintBox->palette();
    boxPalette.setColor(QPalette::Window, Qt::white);
    PaintBox->setPalette(boxPalette);
}

void TMainForm::FitCaptions()
{
    // Each captioned control, the factor edit with the widest factor. The
    // legend's style sheet makes its captions bold, and keeps them from
    // taking the window's font.
    std::vector<look::Caption> captions;
    for (QLabel *label : { Label1, Label2, Label3, Label4, Label5, Label6 })
        captions.push_back(look::captionOf(label));
    for (QRadioButton *radio : { UpPix, UpLine, UpCom })
        captions.push_back(look::captionOf(radio));
    captions.push_back(look::captionOf(OK));
    captions.push_back(look::captionOf(UpBox));
    captions.push_back(look::captionOf(Edit1, QString::number(Factor->maximum())));
    look::fitCaptions(this, captions, { Label5, Label6 });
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
    // Painted at once, inside the run.
    PaintBox->repaintNow(area);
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
    const QString message = savefile::windowMessage(result, fileName);
    if (!message.isEmpty())
        throw Error(message);
}

void TMainForm::CopyPic() const
{
    std::unique_ptr<QMimeData> data = picture::clipboardData(Pic);
    if (!data)
        throw Error(tr("Cannot copy the picture"));
    QGuiApplication::clipboard()->setMimeData(data.release());
}
