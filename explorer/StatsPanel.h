#ifndef EXPLORER_STATSPANEL_H
#define EXPLORER_STATSPANEL_H

// The Statistics panel: the exact counts of a row and of the cells in view
// (count/Count.h) as text a screen reader reads and a Copy button copies,
// each with a small bar chart of its histogram. The window computes the
// counts on the pool (ExplorerStats.cpp); the panel only shows them.

#include "count/Count.h"
#include "residue/Residue.h"
#include "view/Viewport.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>
#include <vector>

QT_BEGIN_NAMESPACE
class QLabel;
class QPlainTextEdit;
class QPushButton;
QT_END_NAMESPACE

namespace explorer {

// The cells a view of this many device pixels shows, those whose centres
// lie in it, as the command line's --stats --view N,K@Z --size WxH counts
// them; nothing when it shows no row of the triangle.
std::optional<count::Region> regionInView(const view::Viewport &viewport);

// What the panel says of one region: a heading and its counts.
struct StatsPart
{
    QString heading;
    std::optional<count::Counts> counts; // none: the heading says why
};

// The text of one part: the cells, those the modulus does not divide with
// their share, exact or estimated with the interval, and the histogram.
QString statsText(const residue::Modulus &modulus, const StatsPart &part);

// A bar for each value of a histogram, painted in a few lines; screen readers
// read the figures from its accessible description.
class Histogram : public QWidget
{
    Q_OBJECT

public:
    explicit Histogram(QWidget *parent = nullptr);
    // `name` says what is counted ("Residues of row 7"); labels[i] names
    // bar i ("residue 3").
    void setBars(const QString &name, const std::vector<count::Count> &values,
                 const QStringList &labels);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::vector<count::Count> m_values;
};

class StatsPanel : public QWidget
{
    Q_OBJECT

public:
    explicit StatsPanel(QWidget *parent = nullptr);

    // A line in place of the counts (the modulus is being prepared).
    void showWaiting(const QString &text);
    void showCounts(const residue::Modulus &modulus, const StatsPart &row, const StatsPart &view);
    // All the panel shows, as plain text.
    QString text() const;
    // Puts it on the clipboard (the Copy button, Ctrl+C in the panel).
    void copy();

signals:
    void countsShown();
    void copied();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPlainTextEdit *m_text = nullptr;
    QLabel *m_rowName = nullptr;
    Histogram *m_rowBars = nullptr;
    QLabel *m_viewName = nullptr;
    Histogram *m_viewBars = nullptr;
    QPushButton *m_copy = nullptr;
};

} // namespace explorer

#endif
