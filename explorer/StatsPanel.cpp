/*
 * Turns the counts of a row and of the cells in view into text and two small bar charts.
 * regionInView() gives the cells to count for a viewport, and showCounts() takes the finished
 * counts, writes both parts through statsText() and hands the same histograms to the Histogram
 * widgets. barsOf() decides for text and charts alike whether there is a histogram and what its
 * values mean. showWaiting() replaces all of it with one line until the next showCounts().
 */
#include "explorer/StatsPanel.h"

#include "count/Format.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace explorer {

namespace {

using count::Count;

QString grouped(Count value) { return QString::fromStdString(count::grouped(value)); }

// An exact percentage of the cells, four decimals (counts stay below
// 2^121, so 100 times one fits).
QString percent(Count part, Count cells)
{
    return QStringLiteral("%1 %").arg(QString::fromStdString(count::share(part * 100, cells, 4)));
}

// The lines listed of a histogram before the rest is summed up.
constexpr int MostLines = 64;
// The bars drawn, each the sum of a run of values where there are more.
constexpr int MostBars = 64;
// The figures a screen reader hears before the rest is summed up.
constexpr int MostSpoken = 32;

// The histogram of a part: the residues for a prime, the exponents for a
// prime power; empty for other moduli, and for a prime where the engine
// counts no residues (cells of parts of rows).
struct Bars
{
    // Parallel to labels: the index is the residue or the exponent itself, so zero counts must
    // stay in place.
    std::vector<Count> values;
    QStringList labels;
};

Bars barsOf(const residue::Modulus &modulus, const count::Counts &c)
{
    Bars bars;
    const auto &factors = modulus.factors();
    // Modulus 7 gives bars for its residues and modulus 9 bars for the exponents of 3, while 6,
    // with two prime factors, gives none.
    if (factors.size() != 1)
        return bars;
    if (factors.front().e == 1) {
        bars.values = c.residues;
        for (std::size_t r = 0; r < c.residues.size(); ++r)
            bars.labels << StatsPanel::tr("residue %1").arg(r);
    } else {
        bars.values = c.valuations;
        for (std::size_t j = 0; j < c.valuations.size(); ++j)
            bars.labels << StatsPanel::tr("exponent of %1 = %2").arg(factors.front().p).arg(j);
    }
    return bars;
}

} // namespace

std::optional<count::Region> regionInView(const view::Viewport &v)
{
    using view::Wide;
    // Each bound is the first cell whose centre lies at or after an edge of the view, so the
    // second of a pair is already outside. Neighbouring views therefore share no cell.
    const QSize size = v.size();
    Wide row0 = v.down().firstCentreFrom(v.originY());
    Wide row1 = v.down().firstCentreFrom(v.originY() + size.height());
    const Wide column0 = v.across().firstCentreFrom(v.originX());
    const Wide column1 = v.across().firstCentreFrom(v.originX() + size.width());
    // A view that begins above the triangle loses its negative rows: bounds -3 and 5 become 0 and
    // 5, rows 0 to 4. A view wholly above it ends with row1 below row0 and gives nothing.
    row0 = std::max<Wide>(row0, 0);
    row1 = std::min<Wide>(row1, Wide(residue::MaxRow) + 1);
    if (row1 <= row0 || column1 <= column0)
        return std::nullopt;
    // The column bounds are clamped while still Wide, because the cast to 64 bits could change a
    // value from far outside the triangle.
    const Wide widest = Wide(residue::MaxRow);
    return count::Region::centredColumns(std::uint64_t(row0), std::uint64_t(row1),
                                         std::int64_t(std::clamp(column0, -widest, widest)),
                                         std::int64_t(std::clamp(column1, -widest, widest)));
}

QString statsText(const residue::Modulus &modulus, const StatsPart &part)
{
    QStringList lines;
    lines << part.heading;
    // Without counts the heading stands alone, as it carries the reason.
    if (!part.counts)
        return lines.join(QLatin1Char('\n'));
    const count::Counts &c = *part.counts;
    const QString m = QString::number(modulus.value());
    lines << StatsPanel::tr("cells: %1").arg(grouped(c.cells));
    if (c.exact) {
        // The arguments go in with one arg() call, which replaces all places in a single pass. The
        // percent sign that percent() appends is then never read as the start of another
        // placeholder.
        lines << StatsPanel::tr("not divisible by %1: %2 (%3), exact")
                     .arg(m, grouped(c.notDivisible), percent(c.notDivisible, c.cells));
        lines << StatsPanel::tr("divisible by %1: %2 (%3), exact")
                     .arg(m, grouped(c.cells - c.notDivisible),
                          percent(c.cells - c.notDivisible, c.cells));
    } else {
        // An estimate comes with its interval and without a "divisible" line.
        lines << StatsPanel::tr("not divisible by %1: %2 (%3), estimated (95 % interval %4 … %5)")
                     .arg(m, grouped(c.notDivisible), percent(c.notDivisible, c.cells),
                          grouped(c.low), grouped(c.high));
    }
    const Bars bars = barsOf(modulus, c);
    // Only values that occur are listed, and only they use up the limit: with 100 non-zero values,
    // 64 get a line of their own and the last line sums up the other 36.
    int listed = 0;
    Count restCells = 0;
    int rest = 0;
    for (std::size_t i = 0; i < bars.values.size(); ++i) {
        if (bars.values[i] == 0)
            continue;
        if (listed < MostLines) {
            lines << StatsPanel::tr("%1: %2 (%3), exact")
                         .arg(bars.labels[int(i)], grouped(bars.values[i]),
                              percent(bars.values[i], c.cells));
            ++listed;
        } else {
            ++rest;
            restCells += bars.values[i];
        }
    }
    if (rest > 0)
        lines << StatsPanel::tr("%n more value(s): %1 cells (%2), exact", nullptr, rest)
                     .arg(grouped(restCells), percent(restCells, c.cells));
    return lines.join(QLatin1Char('\n'));
}

Histogram::Histogram(QWidget *parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(tr("Histogram"));
    setAccessibleDescription(tr("No cells"));
}

void Histogram::setBars(const QString &name, const std::vector<Count> &values,
                        const QStringList &labels)
{
    // Runs of values summed into at most MostBars bars.
    const std::size_t run = std::max<std::size_t>(1, (values.size() + MostBars - 1) / MostBars);
    m_values.clear();
    for (std::size_t i = 0; i < values.size(); i += run) {
        Count sum = 0;
        for (std::size_t j = i; j < std::min(values.size(), i + run); ++j)
            sum += values[j];
        m_values.push_back(sum);
    }
    // With no values the chart hides itself and takes no room in the layout.
    setVisible(!m_values.empty());
    setAccessibleName(name);
    // The description is built from the single values, not from the summed bars, so a screen
    // reader gets figures that the drawing merges. Zeros are left out here too.
    QStringList spoken;
    int rest = 0;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (values[i] == 0)
            continue;
        if (spoken.size() < MostSpoken)
            spoken << tr("%1: %2 cells").arg(labels.value(int(i)), grouped(values[i]));
        else
            ++rest;
    }
    if (rest > 0)
        spoken << tr("%n more value(s)", nullptr, rest);
    setAccessibleDescription(spoken.isEmpty() ? tr("No cells") : spoken.join(QLatin1String("; ")));
    QAccessibleEvent changed(this, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&changed);
    update();
}

QSize Histogram::sizeHint() const { return QSize(160, 48); }

void Histogram::paintEvent(QPaintEvent *)
{
    if (m_values.empty())
        return;
    QPainter painter(this);
    // The tallest bar sets the scale and fills the whole height, so the heights of two charts
    // cannot be compared with each other.
    const Count top = *std::max_element(m_values.begin(), m_values.end());
    const int n = int(m_values.size());
    const QColor bar = palette().color(QPalette::Highlight);
    for (int i = 0; i < n; ++i) {
        // Both edges come from the same formula, so rounding leaves no strip over at the right: 3
        // bars in 160 pixels have their edges at 0, 53, 106 and 160. One pixel of each bar is left
        // as a gap, unless the bar would vanish.
        const int left = i * width() / n, right = (i + 1) * width() / n;
        // Exact heights: the count's share of the tallest, in whole pixels.
        const int h = top == 0 ? 0 : int(m_values[std::size_t(i)] * Count(height()) / top);
        painter.fillRect(left, height() - h, std::max(1, right - left - 1), h, bar);
    }
}

StatsPanel::StatsPanel(QWidget *parent) : QWidget(parent)
{
    m_text = new QPlainTextEdit(this);
    m_text->setObjectName(QStringLiteral("StatisticsText"));
    m_text->setReadOnly(true);
    m_text->setAccessibleName(tr("Statistics"));
    m_text->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Tab moves on to the Copy button instead of staying in the text.
    m_text->setTabChangesFocus(true);
    m_text->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
    m_rowName = new QLabel(this);
    m_rowBars = new Histogram(this);
    m_rowBars->setObjectName(QStringLiteral("RowHistogram"));
    m_viewName = new QLabel(this);
    m_viewBars = new Histogram(this);
    m_viewBars->setObjectName(QStringLiteral("ViewHistogram"));
    m_copy = new QPushButton(tr("Cop&y"), this);
    m_copy->setObjectName(QStringLiteral("StatisticsCopy"));
    m_copy->setAccessibleName(tr("Copy the statistics"));
    connect(m_copy, &QPushButton::clicked, this, &StatsPanel::copy);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_text, 1);
    layout->addWidget(m_rowName);
    layout->addWidget(m_rowBars);
    layout->addWidget(m_viewName);
    layout->addWidget(m_viewBars);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_copy);
    layout->addLayout(buttons);

    // Ctrl+C anywhere in the panel copies all of it, not the window's view.
    m_text->installEventFilter(this);
    m_copy->installEventFilter(this);
    showWaiting(QString());
}

void StatsPanel::showWaiting(const QString &text)
{
    // The charts and their names are hidden along with the old text, since they would still show
    // the earlier counts. showCounts() brings them back where there are values.
    m_text->setPlainText(text);
    for (QWidget *w : { static_cast<QWidget *>(m_rowName), static_cast<QWidget *>(m_rowBars),
                        static_cast<QWidget *>(m_viewName), static_cast<QWidget *>(m_viewBars) })
        w->hide();
}

void StatsPanel::showCounts(const residue::Modulus &modulus, const StatsPart &row,
                            const StatsPart &view)
{
    m_text->setPlainText(statsText(modulus, row) + QLatin1String("\n\n") + statsText(modulus, view));
    const auto showBars = [&](QLabel *name, Histogram *bars, const StatsPart &part,
                              const QString &what) {
        // A part without counts gets empty bars, which hides its chart in setBars() and its name
        // below.
        const Bars b = part.counts ? barsOf(modulus, *part.counts) : Bars{};
        bars->setBars(what, b.values, b.labels);
        name->setText(what);
        name->setVisible(!b.values.empty());
    };
    // The same test as in barsOf(), so the title fits the bars. For a modulus with several prime
    // factors the title says exponents but stays hidden.
    const bool prime = modulus.factors().size() == 1 && modulus.factors().front().e == 1;
    showBars(m_rowName, m_rowBars, row, prime ? tr("Residues in the row") : tr("Exponents in the row"));
    showBars(m_viewName, m_viewBars, view,
             prime ? tr("Residues in the view") : tr("Exponents in the view"));
    emit countsShown();
}

QString StatsPanel::text() const { return m_text->toPlainText(); }

void StatsPanel::copy()
{
    // Takes the whole text, whatever is selected.
    QGuiApplication::clipboard()->setText(text());
    emit copied();
}

bool StatsPanel::eventFilter(QObject *watched, QEvent *event)
{
    // Qt asks the focused widget first whether it wants a key that is also a shortcut. Accepting
    // makes the key arrive as the ordinary key press handled below; otherwise a Copy shortcut of
    // the window would take it.
    if (event->type() == QEvent::ShortcutOverride
        && static_cast<QKeyEvent *>(event)->matches(QKeySequence::Copy)) {
        event->accept();
        return true;
    }
    if (event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(event)->matches(QKeySequence::Copy)) {
        // Returning true keeps the key from the text field, which would copy just its selection
        // over the clipboard.
        copy();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace explorer
