#ifndef UNIT1_H
#define UNIT1_H

#include "app/Colors.h"
#include "ui_Unit1.h"

#include <QImage>
#include <QRect>
#include <QWidget>

#include <memory>

QT_BEGIN_NAMESPACE
class QAction;
class QColorDialog;
class QMenu;
QT_END_NAMESPACE
class SaveDialog;
namespace explorer { class ExplorerWindow; }

// The main window: its controls, its state and its handlers. It draws the
// triangle of binomial coefficients modulo a factor into the off-screen raster
// Pic and shows copies of that raster in PaintBox, which paints them exactly
// at any scale. Its look on the desktop is set up by WindowLook.h.
class TMainForm : public QWidget, private Ui::TMainForm
{
    Q_OBJECT

public:
    // How often a run copies Pic to the screen.
    enum class TUpdateMode { Pixel, Line, CompleteTriangle };

    explicit TMainForm(QWidget *parent = nullptr);
    ~TMainForm() override;

    // One run: clears Pic to bg and draws the 255 rows of the triangle modulo
    // factor in fg, copying Pic to PaintBox as often as mode says.
    void DrawTriangle(int factor, TColor fg, TColor bg, TUpdateMode mode);

    // By default a copy of Pic to the screen carries only what changed since
    // the copy before; this makes every copy carry the whole raster instead
    // (the screen looks the same either way, it only takes longer).
    void setWholeRasterCopies(bool on) { WholeCopies = on; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;

private slots:
    void Explore();

private:
    friend struct TMainFormProbe;

    // Building the window
    void CreateDialogs();
    void CreatePicMenu();
    void ConnectHandlers();

    // Handlers
    void FormCreate();
    void OKClick();
    void PaintBoxPaint(QPainter *canvas, const QRect &rect);
    void PaintBoxClick();
    void SHMouseDown(Shape *Sender, Qt::MouseButton Button);
    void GradPaint(QPainter *canvas, const QRect &rect);
    void ShowPicMenu(const QPoint &globalPos);

    // False once the window has closed: input still queued for it then opens
    // no dialog.
    bool Answering() const { return isVisible(); }

    // The window's look on any desktop (see WindowLook.h)
    void SetUpPalette();
    void FitCaptions();

    // Runs a handler; an error it raises is shown to the user, and the program
    // carries on.
    template <typename Handler>
    void Handle(Handler handler);

    // The picture raster
    void PreparePic();
    void ClearPic(TColor fg, TColor bg);
    void ShowPic();

    // The generator
    void PlotCell(int col, int row);
    static int ColToX(int col) { return col + 127; }
    static int RowToY(int row) { return row; }

    // The speed legend
    void BuildGradPic();

    // Saving and copying the picture
    void SavePic(const QString &fileName) const;
    void CopyPic() const;

    QImage Pic;               // 255 x 255, shown in PaintBox at (0, 0)
    TColor PicPen = clBlack;  // what a plot writes
    TColor PicBrush = clWhite; // what a clear fills with
    QRect PicChanged;         // what changed in Pic since the last copy to the screen
    bool WholeCopies = false;

    QImage GradPic;           // the speed legend, at the strip's device size

    int FactorVal = 2;
    int CurRow = 0;
    int CurCol = 0;
    TUpdateMode RunMode = TUpdateMode::CompleteTriangle;

    QColorDialog *ColorDlg = nullptr;
    SaveDialog *SaveDlg = nullptr;

    // The picture's context menu and the window's shortcuts
    QMenu *PicMenu = nullptr;
    QAction *CopyAction = nullptr;
    QAction *SaveAction = nullptr;
    QAction *ExploreAction = nullptr;

    // The explorer window, once it has been asked for; it closes with this
    // window.
    std::unique_ptr<explorer::ExplorerWindow> Explorer;
};

#endif
