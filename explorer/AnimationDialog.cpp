/*
 * Builds the form for an animation's settings and turns its text into the options the caller
 * reads. The constructor makes the fields and enables only those that matter for the chosen
 * animation and file name. OK leads to take(), which checks the fields one after another and stops
 * at the first refusal, leaving the dialog open with what was typed. m_options is filled along the
 * way, so it is complete only once accept() has been reached.
 */
#include "explorer/AnimationDialog.h"

#include "animation/Encoder.h"
#include "explorer/FileRow.h"
#include "explorer/NumberInput.h"
#include "savefile/SaveFile.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>

namespace explorer {

AnimationDialog::AnimationDialog(QSize viewSize, int milliseconds, QWidget *parent)
    : QDialog(parent), m_refusals(this)
{
    setWindowTitle(tr("Export Animation"));
    m_kind = new QComboBox(this);
    m_kind->setAccessibleName(tr("Animation"));
    // The order of these two items matters: byKind and take() go by the index, 0 for the sweep and
    // 1 for the flight.
    m_kind->addItem(tr("The sweep through the moduli"));
    m_kind->addItem(tr("The flight from the marked start to the marked end, or the last flight"));
    m_size = lineField(tr("Size"),
                       tr("Width x height in pixels, up to 3840 x 2160; the view's size at first"),
                       this);
    // Written in the form that take() reads back, so a 900 by 560 view gives "900x560". A view
    // larger than the encoder's limits is refused on OK until the size is changed.
    m_size->setText(QStringLiteral("%1x%2").arg(viewSize.width()).arg(viewSize.height()));
    m_fps = lineField(tr("Frame rate"),
                      tr("Frames per second, for GIF 10, 20, 25 or 50; empty: 30, for GIF 25"),
                      this);
    m_fps->setPlaceholderText(tr("30, for GIF 25"));
    m_framing = new QComboBox(this);
    m_framing->setAccessibleName(tr("Framing"));
    m_framing->setAccessibleDescription(
        tr("At another size than the view's: the picture of the view with more or fewer "
           "pixels, or the view's scale showing more or less of the triangle"));
    // Here too the index counts: take() reads item 0 as sharper.
    m_framing->addItem(tr("The same picture, sharper"));
    m_framing->addItem(tr("The same scale, more or less of the triangle"));
    m_seconds = lineField(tr("Duration"), tr("The flight's duration in seconds"), this);
    m_seconds->setText(secondsText(milliseconds));
    m_label = new QCheckBox(tr("Modulus &label"), this);
    m_label->setAccessibleDescription(tr("The modulus written large in the corner of a sweep"));
    m_label->setChecked(true);
    m_fullChroma = new QCheckBox(tr("Full &colour resolution (4:4:4)"), this);
    m_fullChroma->setAccessibleName(tr("Full colour resolution (4:4:4)"));
    const QString chromaNote =
        tr("MP4 and WebM: every pixel keeps its own colour, as residue colours need; fewer "
           "players play it (most hardware decoders and Safari do not). GIF keeps every colour "
           "anyway.");
    m_fullChroma->setAccessibleDescription(chromaNote);
    m_fullChroma->setToolTip(chromaNote);
    auto *chromaHint = new QLabel(tr("Fewer players play 4:4:4 videos."), this);
    chromaHint->setEnabled(false); // a quieter tone
    m_file = new FileRow(
        tr("The file to write; its extension, .mp4, .webm or .gif, chooses the format"),
        tr("MP4 videos (*.mp4);;WebM videos (*.webm);;GIF animations (*.gif)"), this);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);

    auto *form = new QFormLayout(this);
    // The underlined letters A, S, M, R, D and F here, and L and C on the check boxes, are all
    // different, so each takes the user straight to one field.
    form->addRow(labelled(tr("&Animation:"), m_kind, this), m_kind);
    form->addRow(labelled(tr("&Size:"), m_size, this), m_size);
    form->addRow(labelled(tr("Fra&ming:"), m_framing, this), m_framing);
    form->addRow(labelled(tr("Frame &rate:"), m_fps, this), m_fps);
    form->addRow(labelled(tr("&Duration (seconds):"), m_seconds, this), m_seconds);
    form->addRow(QString(), m_label);
    form->addRow(QString(), m_fullChroma);
    form->addRow(QString(), chromaHint);
    form->addRow(labelled(tr("&File:"), m_file->field(), this), m_file);
    form->addRow(m_refusals.label());
    form->addRow(buttons);

    // A disabled field keeps its text or tick, so switching the animation back and forth loses
    // nothing.
    const auto byKind = [this] {
        m_seconds->setEnabled(m_kind->currentIndex() == 1);
        m_label->setEnabled(m_kind->currentIndex() == 0);
    };
    connect(m_kind, &QComboBox::currentIndexChanged, this, byKind);
    // The signal comes only when the index changes, so the first state has to be set by hand.
    byKind();
    // GIF has no choice: its colours are exact.
    const auto byFile = [this](const QString &name) {
        // A name without a known extension yields no format, which also differs from Gif, so the
        // box stays enabled while the name is still being typed.
        m_fullChroma->setEnabled(animation::formatForName(QFile::encodeName(name))
                                 != animation::Format::Gif);
    };
    connect(m_file->field(), &QLineEdit::textChanged, this, byFile);
    byFile(m_file->field()->text());
    // Connected to take() instead of accept(), so that OK closes the dialog only when every check
    // has passed.
    connect(buttons, &QDialogButtonBox::accepted, this, &AnimationDialog::take);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

QString AnimationDialog::fileName() const
{
    return m_file->fileName();
}

// Each failed check returns before accept(), and the next OK starts again from the first field.
// The order matters: the default rate and the colour resolution need the format, and the encoder's
// check needs all of them.
void AnimationDialog::take()
{
    m_options.sweep = m_kind->currentIndex() == 0;
    m_options.label = m_label->isChecked();
    // Takes x, X or the multiplication sign, with spaces around the numbers: " 1280 x 720 " gives
    // 1280 and 720. Four digits at most keep toInt() from overflowing.
    static const QRegularExpression sizePattern(
        QStringLiteral("^\\s*(\\d{1,4})\\s*[x\\x{00D7}X]\\s*(\\d{1,4})\\s*$"));
    const QRegularExpressionMatch match = sizePattern.match(m_size->text());
    // Without a match the size is QSize(), which is -1 by -1, so the range check below refuses
    // unreadable text and "0x720" alike.
    const QSize asked = match.hasMatch()
                            ? QSize(match.captured(1).toInt(), match.captured(2).toInt())
                            : QSize();
    if (!m_refusals.check(m_size, asked.width() >= 1 && asked.height() >= 1
                                          && asked.width() <= animation::MaxWidth
                                          && asked.height() <= animation::MaxHeight
                                      ? QString()
                                      : tr("Give the size as width x height, such as 1280x720, "
                                           "from 1x1 to %1x%2.")
                                            .arg(animation::MaxWidth)
                                            .arg(animation::MaxHeight)))
        return;
    m_options.size = asked;
    m_options.sharper = m_framing->currentIndex() == 0;
    // Empty: the command line's default, told once the format is known.
    const bool defaultRate = m_fps->text().trimmed().isEmpty();
    const WholeInput rate = defaultRate ? WholeInput{ 0, QString() } : parseWhole(
        m_fps->text(), 1, 120, tr("The frame rate is a whole number from 1 to 120 per second."));
    if (!m_refusals.check(m_fps, rate.error))
        return;
    // With an empty field this is 0 for now; it is replaced below once the format is known.
    m_options.fps = int(rate.value);
    // A sweep has no use for the duration, so unreadable text in that disabled field must not
    // block it.
    if (!m_options.sweep) {
        const WholeInput duration = parseSeconds(m_seconds->text());
        if (!m_refusals.check(m_seconds, duration.error))
            return;
        // The parsed value is already in milliseconds: "2.5" gives 2500.
        m_options.milliseconds = int(duration.value);
    }
    QLineEdit *file = m_file->field();
    const QByteArray bytes = QFile::encodeName(file->text());
    const auto format = animation::formatForName(bytes);
    if (!m_refusals.check(file, format ? QString()
                                       : tr("Give the file the extension .mp4, .webm or .gif.")))
        return;
    // Only after the check above is it certain that there is a format to dereference.
    if (defaultRate)
        m_options.fps = animation::defaultFps(*format);
    // The box may still be ticked while disabled for a GIF, so the format is tested again here.
    m_options.chroma = m_fullChroma->isChecked() && *format != animation::Format::Gif
                           ? animation::Chroma::Yuv444
                           : animation::Chroma::Yuv420;
    // Values that pass one by one can still be refused together, such as a rate the format does
    // not take. The message appears at the frame rate field, whichever setting caused it.
    const animation::Settings settings{ *format, m_options.size, m_options.fps, m_options.chroma };
    if (!m_refusals.check(m_fps, animation::problem(settings, 2).isEmpty()
                                     ? QString()
                                     : animation::problem(settings, 2) + QLatin1Char('.')))
        return;
    // Nothing but the file named is ever written: not a name Qt cannot
    // represent exactly, nor through a dangling link.
    if (const savefile::Result checked = savefile::check(file->text()); !checked.ok()) {
        m_refusals.check(file, savefile::message(checked, bytes));
        return;
    }
    accept();
}

} // namespace explorer
