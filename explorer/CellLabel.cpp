/*
 * Keeps a text label at least as high as its longest text needs, whatever it shows at the moment.
 * A second, parentless label, m_ruler, gets the same set-up and font and holds the longest text;
 * the size methods ask it how high that text becomes at a given width. An accessibility object,
 * made by a factory that the first label installs, reads the visible label anew at each question
 * and keeps no copy of its text.
 */
#include "explorer/CellLabel.h"

#include <QAccessibleWidget>
#include <QEvent>
#include <QKeyEvent>

namespace explorer {

namespace {

// What a screen reader finds: a static text named "Inspector" whose text
// interface gives the whole text, and its selection.
class CellLabelAccessible : public QAccessibleWidget, public QAccessibleTextInterface
{
public:
    explicit CellLabelAccessible(CellLabel *inspector)
        : QAccessibleWidget(inspector, QAccessible::StaticText)
    {
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast must come before the pointer turns into void: the text interface is a second
        // base, at another address than the first.
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return label()->text();
        return QAccessibleWidget::text(t);
    }

    // The text interface.
    void selection(int selectionIndex, int *startOffset, int *endOffset) const override
    {
        *startOffset = *endOffset = 0;
        // The end is exclusive: "120" selected from offset 4 gives 4 and 7. Without a selection
        // both stay 0.
        if (selectionIndex == 0 && label()->hasSelectedText()) {
            *startOffset = label()->selectionStart();
            *endOffset = *startOffset + int(label()->selectedText().size());
        }
    }
    int selectionCount() const override { return label()->hasSelectedText() ? 1 : 0; }
    void addSelection(int startOffset, int endOffset) override
    {
        setSelection(0, startOffset, endOffset);
    }
    void removeSelection(int) override { label()->setSelection(0, 0); }
    void setSelection(int, int startOffset, int endOffset) override
    {
        // The interface gives a start and an end, the label takes a start and a length: 4 and 7
        // become 4 and 3.
        label()->setSelection(startOffset, endOffset - startOffset);
    }
    int cursorPosition() const override
    {
        return label()->hasSelectedText() ? label()->selectionStart() : 0;
    }
    void setCursorPosition(int) override {}
    QString text(int startOffset, int endOffset) const override
    {
        return label()->text().mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return int(label()->text().size()); }
    QRect characterRect(int) const override { return QRect(); }
    int offsetAtPoint(const QPoint &) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int *startOffset, int *endOffset) const override
    {
        *startOffset = *endOffset = offset;
        return QString();
    }

private:
    QLabel *label() const { return static_cast<QLabel *>(widget()); }
};

QAccessibleInterface *accessibleCellLabel(const QString &, QObject *object)
{
    // Qt asks this about other objects too; null leaves them to the other factories.
    if (auto *inspector = qobject_cast<CellLabel *>(object))
        return new CellLabelAccessible(inspector);
    return nullptr;
}

void setUpLabel(QLabel *label)
{
    // The visible label and the ruler both pass through here. Wrapping, format and margins decide
    // the height, so a setting made on only one of them would make the ruler measure wrongly.
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->setContentsMargins(6, 3, 6, 3);
}

} // namespace

CellLabel::CellLabel(QWidget *parent)
    : QLabel(parent), m_ruler(std::make_unique<QLabel>())
{
    // The initializer of a static runs once, so further labels do not install the factory again.
    static const bool installed = [] {
        QAccessible::installFactory(accessibleCellLabel);
        return true;
    }();
    Q_UNUSED(installed);
    setUpLabel(this);
    setUpLabel(m_ruler.get());
}

CellLabel::~CellLabel() = default;

void CellLabel::showText(const QString &text)
{
    if (text == this->text())
        return;
    setText(text);
    setToolTip(text);
    setAccessibleDescription(text);
}

void CellLabel::setLongestText(const QString &text)
{
    if (text == m_ruler->text())
        return;
    m_ruler->setText(text);
    // The size hints depend on the ruler, and the layout does not notice its changes by itself.
    updateGeometry();
}

int CellLabel::heightForWidth(int width) const
{
    // The ruler has no parent to inherit a font from, so it takes this label's before it measures.
    if (m_ruler->font() != font())
        m_ruler->setFont(font());
    return std::max(QLabel::heightForWidth(width), m_ruler->heightForWidth(width));
}

QSize CellLabel::sizeHint() const
{
    const int width = QLabel::sizeHint().width();
    return QSize(width, heightForWidth(width));
}

QSize CellLabel::minimumSizeHint() const
{
    // As wide as the longest word, as high as the longest text needs at that
    // width: the same whatever the text shown, so that the window's least
    // size does not change as the pointer moves.
    if (m_ruler->text().isEmpty())
        return QLabel::minimumSizeHint();
    if (m_ruler->font() != font())
        m_ruler->setFont(font());
    const int width = m_ruler->minimumSizeHint().width();
    return QSize(width, m_ruler->heightForWidth(width));
}

bool CellLabel::event(QEvent *event)
{
    // Selected text is copied here, before the window's Copy View.
    if (event->type() == QEvent::ShortcutOverride && hasSelectedText()
        && static_cast<QKeyEvent *>(event)->matches(QKeySequence::Copy)) {
        // An accepted override keeps the shortcut from firing; the key then arrives as an ordinary
        // key press, and the label copies its selection.
        event->accept();
        return true;
    }
    return QLabel::event(event);
}

void CellLabel::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange)
        updateGeometry();
    QLabel::changeEvent(event);
}

} // namespace explorer
