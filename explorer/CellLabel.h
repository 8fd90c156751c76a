#ifndef CELLLABEL_H
#define CELLLABEL_H

// The explorer's inspector: a few lines of text about one cell, under the
// view. It wraps to the window's width and keeps room for the longest text
// it may have to show (see setLongestText()), so that nothing it says is
// ever cut off and the view above it does not jump as the text changes. The
// whole text is its tooltip, and screen readers read it through a text
// interface of its own (Qt gives labels none). Ctrl+C copies its selected
// text, where some is selected.

#include <QLabel>
#include <memory>

namespace explorer {

class CellLabel : public QLabel
{
    Q_OBJECT

public:
    explicit CellLabel(QWidget *parent = nullptr);
    ~CellLabel() override;

    // The text, also as tooltip and accessible description.
    void showText(const QString &text);
    // Room is kept for this text at any width.
    void setLongestText(const QString &text);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // Lays out the longest text exactly as this label lays out its own.
    std::unique_ptr<QLabel> m_ruler;
};

} // namespace explorer

#endif
