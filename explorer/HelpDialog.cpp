/*
 * Builds a help window of two parts: a fixed text on the colours above a two-column table of keys.
 * The table's rows are gathered first, the hand-written ones and then one for each given action
 * that has both a shortcut and a text, and the table is made to their number. Everything happens
 * in the constructor, so a shortcut changed later does not show in a dialog already made. The
 * dialog owns its widgets, and the table its items.
 */
#include "explorer/HelpDialog.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QRegularExpression>
#include <QTableWidget>
#include <QVBoxLayout>

namespace explorer {

namespace {

// A menu item's text as the table shows it: no mnemonic, no ellipsis.
QString plain(QString text)
{
    // Takes out each & that no other & follows, which is the mnemonic mark or the second of a
    // pair. "Save && &Close..." becomes "Save & Close..." here and "Save & Close" at the end.
    text.remove(QRegularExpression(QStringLiteral("&(?!&)")));
    // Still needed where a pair stands right before a mnemonic: "&&&x" is "&&x" after the step
    // above and "&x" after this one.
    text.replace(QLatin1String("&&"), QLatin1String("&"));
    if (text.endsWith(QLatin1String("...")))
        text.chop(3);
    return text;
}

} // namespace

HelpDialog::HelpDialog(const QList<QAction *> &actions, QWidget *parent) : QDialog(parent)
{
    setWindowTitle(tr("Keys and Colours"));
    setObjectName(QStringLiteral("Help"));

    auto *colours = new QLabel(
        tr("<p><b>The colours.</b> Each cell is the binomial coefficient C(n, k), row n from 0 at "
           "the top, position k from 0 at the left end of its row; the modulus is m.</p>"
           "<ul><li><b>Mask</b>: the foreground colour where m does not divide C(n, k), the "
           "background where it does.</li>"
           "<li><b>Residues</b>: a colour for each remainder C(n, k) mod m; the legend "
           "beside the view names them.</li>"
           "<li><b>Valuation</b>: a colour for each exponent of the prime chosen in the Prime "
           "box in C(n, k); the legend names them.</li>"
           "<li><b>Grey</b>: places outside the triangle.</li></ul>"
           "<p>View \u25B8 Palette chooses the colours of residues, of exponents and of exact "
           "densities; a click on a residue in the legend (or Space or Enter) hides its class "
           "or shows it again, and the legend's title says what it lists.</p>"
           "<p>Zoomed in far enough, each cell also shows its number. The inspector under the "
           "view describes the cell under the pointer, or the selected cell.</p>"),
        this);
    colours->setObjectName(QStringLiteral("HelpColours"));
    colours->setWordWrap(true);
    colours->setTextFormat(Qt::RichText);

    struct Row
    {
        QString keys;
        QString what;
    };
    // These keys are not read from any action, so a change to one of them has to be made here by
    // hand too.
    QList<Row> rows = {
        { tr("Arrow keys, or drag"), tr("Move the view") },
        { tr("+ and -, or the wheel"), tr("Zoom in and out (the wheel about the pointer)") },
        { tr("Home"), tr("Back to the first rows") },
        { tr("Page Up, Page Down (with Shift: by 10)"), tr("The modulus one up or down") },
        { tr("Shift+arrow keys, or a click"), tr("Select a cell for the inspector") },
        { tr("Up, Down, Page Up, Page Down in Modulus"), tr("Step the modulus") },
        { tr("Tab, Shift+Tab"), tr("The next or the previous control") },
        { tr("Space, Enter or a click on a legend entry"), tr("Hide or show that residue class") },
    };
    for (const QAction *action : actions) {
        const QKeySequence key = action->shortcut();
        // Separators have no text and many items no key; either would give a half-empty row.
        if (key.isEmpty() || action->text().isEmpty())
            continue;
        // NativeText writes the key as the platform's own menus do.
        rows.append({ key.toString(QKeySequence::NativeText), plain(action->text()) });
    }

    // The number of rows is fixed here, so the list must be complete by now: setItem() does
    // nothing for a row beyond it.
    m_keys = new QTableWidget(int(rows.size()), 2, this);
    m_keys->setObjectName(QStringLiteral("HelpKeys"));
    m_keys->setAccessibleName(tr("Keys"));
    m_keys->setHorizontalHeaderLabels({ tr("Keys"), tr("What they do") });
    m_keys->verticalHeader()->hide();
    m_keys->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_keys->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_keys->setWordWrap(false);
    for (int i = 0; i < rows.size(); ++i) {
        m_keys->setItem(i, 0, new QTableWidgetItem(rows[i].keys));
        m_keys->setItem(i, 1, new QTableWidgetItem(rows[i].what));
    }
    // Has to follow the filling, since the widths are measured from the items; the last column
    // then takes what is left.
    m_keys->resizeColumnsToContents();
    m_keys->horizontalHeader()->setStretchLastSection(true);

    auto *keysLabel = new QLabel(tr("<b>The &keys:</b>"), this);
    // The buddy lets the label's mnemonic move the focus to the table.
    keysLabel->setBuddy(m_keys);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // The Close button has the reject role, so it arrives as rejected(); Escape ends in reject()
    // as well.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(colours);
    layout->addWidget(keysLabel);
    // The stretch of 1 gives the table the extra height when the dialog grows.
    layout->addWidget(m_keys, 1);
    layout->addWidget(buttons);
    resize(620, 560);
}

} // namespace explorer
