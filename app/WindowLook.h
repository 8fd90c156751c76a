#ifndef WINDOWLOOK_H
#define WINDOWLOOK_H

// The main window's look on any desktop: the classic style and font its form
// is laid out for, a light palette under a dark desktop, captions that still
// fit where that font is missing, and its place on the screen.

#include <QPalette>
#include <QString>

#include <vector>

QT_BEGIN_NAMESPACE
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QWidget;
QT_END_NAMESPACE

namespace look {

// Gives the window and every control in it the classic Windows style, whose
// metrics the form is laid out for to the pixel (in the styles of today the
// radio buttons' captions would not fit), and the window a slightly narrower
// font.
void useClassicStyle(QWidget *window);

// The window's palette: its own, or Qt's light one under a dark desktop
// palette (the captions' colours are made for a light window), with the
// window in the colour of a button face.
QPalette windowPalette(const QPalette &own);

// A caption and the room its control has for it.
struct Caption
{
    QWidget *control;
    QString text;
    int room;
};
Caption captionOf(QLabel *label);
Caption captionOf(QRadioButton *radio);  // beside the indicator
Caption captionOf(QPushButton *button);
Caption captionOf(QGroupBox *box);
Caption captionOf(QLineEdit *edit, const QString &widest);  // the widest text it shows

// Where a caption does not fit in its control's own font (the font the form
// was made for is missing), gives the window and `ownFonts` (controls whose
// style sheet keeps them from taking the window's font) the desktop's sans
// serif font, as large and as wide as lets every caption fit.
void fitCaptions(QWidget *window, const std::vector<Caption> &captions,
                 const std::vector<QWidget *> &ownFonts);

// Centres the window in its screen's available area; a window larger than
// that area keeps its top left corner, and so its title bar, inside it.
void placeOnScreen(QWidget *window);

} // namespace look

#endif
