// Saving the picture: the save dialog, the BMP file, and failed saves.

#include "app/Application.h"
#include "explorer/Explorer.h"
#include "widgets/SaveDialog.h"
#include "widgets/Shape.h"
#include "tests/bmp.h"
#include "tests/probe.h"
#include "tests/reference.h"
#include "tests/support.h"

#include <QtTest>
#include <QAction>
#include <QColorDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>

#include <clocale>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using P = TMainFormProbe;
using Mode = P::Mode;

namespace {

// Empty for a file that cannot be opened as well as for one without content.
QByteArray contentsOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Hidden and system entries are included, so that temporary files left behind, FIFOs and dangling
// links show up too.
QStringList filesIn(const QString &dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// The names in a folder as the bytes the system gives, which Qt may not
// represent (it lists no file it cannot name exactly).
QList<QByteArray> rawNamesIn(const QByteArray &folder)
{
    QList<QByteArray> names;
    // A folder that cannot be opened gives an empty list.
    if (DIR *d = opendir(folder.constData())) {
        while (const dirent *e = readdir(d))
            if (qstrcmp(e->d_name, ".") != 0 && qstrcmp(e->d_name, "..") != 0)
                names.append(e->d_name);
        closedir(d);
    }
    // readdir() returns names in no particular order; sorted lists can be compared directly.
    std::sort(names.begin(), names.end());
    return names;
}

// Limits the size of any file this process writes, for as long as it lives;
// a write past the limit then fails (SIGXFSZ is ignored meanwhile).
class FileSizeLimit
{
public:
    // The signal is ignored before the limit is lowered, because its default action ends the
    // process. Only the soft limit changes: the hard one stays, so the destructor can raise the
    // soft limit again without privileges. The limit holds for the whole process, so keep such an
    // object's scope short.
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &old);
        oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = old;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // The reverse order of the constructor: the limit goes back first, so the low limit is never
    // in force with the default handler.
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
    }

private:
    rlimit old {};
    void (*oldHandler)(int) = nullptr;
};

// The user's side of one save: what to type and which filter to pick in
// the save dialog, or cancel; and what the dialog showed when it opened.
struct SaveAnswer
{
    // With no arguments the name is empty, and the answer cancels the dialog. A path alone leaves
    // the filter as it is.
    SaveAnswer(const QString &typed = QString(), const QString &picked = QString())
        : name(typed), filter(picked)
    {
    }
    QString name;               // typed into the dialog; empty: cancel
    QString filter;             // picked before typing; empty: leave as it is
    QString offeredName;        // the name and folder the dialog offered on opening
    QString offeredFolder;
    QString offeredFilter;
    // Stays false when no dialog came up, which tells that case from a dialog that offered
    // nothing.
    bool asked = false;
};

// Types a name into the dialog's file name box, as the user would.
void typeName(SaveDialog *dialog, const QString &name)
{
    auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    // A failed check here returns from this helper only; the calling test goes on.
    QVERIFY(edit);
    edit->setText(name);
}

// Only sets up the answer and returns, so call it before the click that opens the dialog. The
// answer is held by reference and must live until the dialog has closed.
void answerSaveDialog(QObject *context, SaveAnswer &answer)
{
    whenModal<SaveDialog>(context, [&answer](SaveDialog *dialog) {
        answer.asked = true;
        const auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        // A missing name box gives "?", which cannot be taken for a box that offers no name.
        answer.offeredName = edit ? edit->text() : QStringLiteral("?");
        answer.offeredFolder = dialog->directory().path();
        answer.offeredFilter = dialog->selectedNameFilter();
        if (answer.name.isEmpty()) {
            dialog->reject();
            return;
        }
        // The name comes last, because a QFileDialog that saves may change the extension in its
        // name box when another filter is selected.
        if (!answer.filter.isEmpty())
            dialog->selectNameFilter(answer.filter);
        typeName(dialog, answer.name);
        dialog->accept();
    });
}

// Answers the next message box with button, noting its text.
void answerMessageBox(QObject *context, QString &text, QMessageBox::StandardButton button,
                      std::function<void()> first = {})
{
    // The text is stored, then first runs while the box is still open, then the button is clicked.
    // This lets a test change the disk at that moment, or set up the answer to the box that comes
    // next. The text is held by reference and must outlive the box.
    whenModal<QMessageBox>(context, [&text, button, first](QMessageBox *box) {
        text = box->text();
        if (first)
            first();
        box->button(button)->click();
    });
}

} // namespace

// init() and cleanup() give each test, and each data row, a new folder and a new form, so no file
// and no remembered name or filter carries over. The usual course of a test is to set up the
// answers, call clickPicture(), and then look at the folder.
class TestSave : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { SetUpApplication(); }
    void init();
    void cleanup();

    void dialogSettings();
    void startUpPictureSaved();
    void wipedPictureSaved();
    void coloursKeptExactly();
    void cancelWritesNothing();
    void anyExtensionGetsBmpContent();
    void overwriteAsksFirst();
    void nameAndFilterRemembered();
    void refusedNames_data();
    void refusedNames();
    void cannotCreateFile();
    void failedWriteKeepsExistingFile();
    void exportRefusesNames_data();
    void exportRefusesNames();

private:
    // The dialogs run modally inside the click, so their answers must be set up before. When it
    // returns, the save has been done, refused or cancelled.
    void clickPicture() { QTest::mouseClick(P::child<QWidget>(*form, "PaintBox"), Qt::LeftButton); }

    std::unique_ptr<TMainForm> form;
    std::unique_ptr<QTemporaryDir> dir;
};

void TestSave::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    form = std::make_unique<TMainForm>();
    QVERIFY(showExposed(*form));
}

void TestSave::cleanup()
{
    // The form goes before the folder that its save dialog may still point to.
    form.reset();
    dir.reset();
}

void TestSave::dialogSettings()
{
    SaveDialog *dialog = P::saveDlg(*form);
    QCOMPARE(dialog->parent(), form.get());
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Save Picture"));
    QCOMPARE(dialog->nameFilters(), QStringList({ "Bitmaps (*.bmp)", "All Files (*.*)" }));
    QCOMPARE(dialog->defaultSuffix(), QStringLiteral("bmp"));
    QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
    // QFileDialog then asks by itself before an existing file is replaced.
    QVERIFY(!dialog->testOption(QFileDialog::DontConfirmOverwrite));
    // The tests reach into the dialog's widgets, such as its name box, which a native dialog would
    // not have.
    QVERIFY(dialog->testOption(QFileDialog::DontUseNativeDialog));
    QVERIFY(dialog->isSizeGripEnabled());
}

void TestSave::startUpPictureSaved()
{
    // A name without extension gets ".bmp".
    SaveAnswer answer { dir->filePath("start") };
    answerSaveDialog(form.get(), answer);
    clickPicture();
    QVERIFY(answer.asked);
    QCOMPARE(answer.offeredName, QString());   // the first save offers no name
    QCOMPARE(answer.offeredFilter, QStringLiteral("Bitmaps (*.bmp)"));
    // Exactly one file: the save leaves nothing else in the folder.
    QCOMPARE(filesIn(dir->path()), QStringList { "start.bmp" });

    const Bmp bmp = parseBmp(contentsOf(dir->filePath("start.bmp")));
    QVERIFY2(bmp.error.isEmpty(), qPrintable(bmp.error));
    QCOMPARE(bmp.width, 255);
    QCOMPARE(bmp.height, 255);
    QCOMPARE(bmp.pixels, reference::image(2, qRgb(0, 0, 0), qRgb(255, 255, 255)));
}

void TestSave::wipedPictureSaved()
{
    // Accepting a new background colour wipes the picture, so the saved file has to be uniform in
    // that colour.
    whenModal<QColorDialog>(form.get(), [](QColorDialog *dialog) {
        dialog->setCurrentColor(QColor(200, 100, 50));
        dialog->accept();
    });
    QTest::mouseClick(P::child<Shape>(*form, "BG"), Qt::LeftButton);
    SaveAnswer answer { dir->filePath("wiped.bmp") };
    answerSaveDialog(form.get(), answer);
    clickPicture();
    const Bmp bmp = parseBmp(contentsOf(dir->filePath("wiped.bmp")));
    QVERIFY2(bmp.error.isEmpty(), qPrintable(bmp.error));
    QCOMPARE(bmp.pixels.size(), QSize(255, 255));
    QImage uniform(255, 255, QImage::Format_RGB32);
    uniform.fill(qRgb(200, 100, 50));
    QCOMPARE(bmp.pixels, uniform);
}

void TestSave::coloursKeptExactly()
{
    // DrawTriangle() takes its colours with red in the lowest byte: 0x0A0B0C is blue 0A, green 0B,
    // red 0C, hence qRgb(0x0C, 0x0B, 0x0A) below. All six channel values differ, so any mix-up
    // would show.
    form->DrawTriangle(7, 0x0A0B0C, 0xF1F2F3, Mode::CompleteTriangle);
    SaveAnswer answer { dir->filePath("colours.bmp") };
    answerSaveDialog(form.get(), answer);
    clickPicture();
    const Bmp bmp = parseBmp(contentsOf(dir->filePath("colours.bmp")));
    QVERIFY2(bmp.error.isEmpty(), qPrintable(bmp.error));
    QCOMPARE(bmp.pixels, reference::image(7, qRgb(0x0C, 0x0B, 0x0A), qRgb(0xF3, 0xF2, 0xF1)));
}

void TestSave::cancelWritesNothing()
{
    const QImage before = P::pic(*form).copy();
    SaveAnswer answer;   // no name: cancel
    answerSaveDialog(form.get(), answer);
    clickPicture();
    QVERIFY(answer.asked);
    QVERIFY(filesIn(dir->path()).isEmpty());
    QCOMPARE(P::pic(*form), before);
}

void TestSave::anyExtensionGetsBmpContent()
{
    SaveAnswer answer { dir->filePath("picture.dat"), QStringLiteral("All Files (*.*)") };
    answerSaveDialog(form.get(), answer);
    clickPicture();
    // A name that already has an extension does not get ".bmp" added.
    QCOMPARE(filesIn(dir->path()), QStringList { "picture.dat" });
    const Bmp bmp = parseBmp(contentsOf(dir->filePath("picture.dat")));
    QVERIFY2(bmp.error.isEmpty(), qPrintable(bmp.error));
    QCOMPARE(bmp.pixels.size(), QSize(255, 255));
}

void TestSave::overwriteAsksFirst()
{
    const QString target = dir->filePath("old.bmp");
    QFile old(target);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("precious");
    old.close();

    // "No": the dialog stays open (and is then cancelled); the file is kept.
    QString question;
    SaveAnswer answer { target };
    // Not done with answerSaveDialog(), because the test has to look at the dialog after accept()
    // has returned.
    whenModal<SaveDialog>(form.get(), [&](SaveDialog *dialog) {
        // The question comes up inside accept(), so its answer is set up first.
        answerMessageBox(form.get(), question, QMessageBox::No);
        typeName(dialog, target);
        dialog->accept();
        answer.asked = dialog->isVisible();   // still open after "No"
        // Ends the dialog, which "No" has left open; without this the click would not return.
        dialog->reject();
    });
    clickPicture();
    QVERIFY(question.contains(QStringLiteral("old.bmp")));
    QVERIFY(answer.asked);
    QCOMPARE(contentsOf(target), QByteArray("precious"));

    // "Yes": replaced.
    question.clear();
    // The same answer serves again: it still holds the target, and this time the dialog closes
    // through accept().
    answerMessageBox(form.get(), question, QMessageBox::Yes);
    answerSaveDialog(form.get(), answer);
    clickPicture();
    QVERIFY(!question.isEmpty());
    QVERIFY(parseBmp(contentsOf(target)).error.isEmpty());
}

void TestSave::nameAndFilterRemembered()
{
    SaveAnswer first { dir->filePath("one.pic"), QStringLiteral("All Files (*.*)") };
    answerSaveDialog(form.get(), first);
    clickPicture();
    // What the dialog offers is noted before it is cancelled, so the second round needs no name.
    SaveAnswer second;   // looks, then cancels
    answerSaveDialog(form.get(), second);
    clickPicture();
    // The name is offered without its folder, which is checked separately.
    QCOMPARE(second.offeredName, QStringLiteral("one.pic"));
    QCOMPARE(second.offeredFolder, dir->path());
    QCOMPARE(second.offeredFilter, QStringLiteral("All Files (*.*)"));
}

void TestSave::refusedNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reason");
    QTest::newRow("folder does not exist") << "missing/picture.bmp" << "does not exist";
    QTest::newRow("read-only file") << "readonly.bmp" << "read-only";
    // The empty name is a marker; the test picks a folder that suits the user it runs as.
    QTest::newRow("write-protected folder") << "" << "write-protected";
    QTest::newRow("FIFO") << "pipe.bmp" << "not a regular file";
    QTest::newRow("device node") << "full.bmp" << "not a regular file";
    // As the dialog shows a file whose name is not UTF-8 ("caf\xe9.bmp"): the
    // name typed back stands for other bytes.
    QTest::newRow("name Qt cannot represent") << QStringLiteral("caf\uFFFD.bmp")
                                              << "cannot be saved exactly";
    QTest::newRow("dangling link") << "dangling.bmp" << "link to a file that does not exist";
    QTest::newRow("loop of links") << "loop.bmp" << "loop of symbolic links";
}

void TestSave::refusedNames()
{
    QFETCH(QString, name);
    QFETCH(QString, reason);
    QString path = dir->filePath(name);
    if (name == "readonly.bmp") {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("keep");
        file.close();
        QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    } else if (name.isEmpty()) {
        // A folder no one may write to; root writes anywhere but on a
        // read-only file system.
        const QString folder = geteuid() == 0 ? QStringLiteral("/proc/sys") : dir->filePath("locked");
        if (geteuid() != 0) {
            QDir().mkdir(folder);
            // The owner may list and enter the folder but not create files in it.
            QFile(folder).setPermissions(QFile::ReadOwner | QFile::ExeOwner);
        }
        if (QFileInfo(folder).isWritable())
            QSKIP("no write-protected folder here");
        path = folder + QStringLiteral("/picture.bmp");
    } else if (name == "pipe.bmp") {
        QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0666), 0);
    } else if (name == "full.bmp") {
        // A copy of /dev/full; only root may make one.
        if (mknod(QFile::encodeName(path).constData(), S_IFCHR | 0666, makedev(1, 7)) != 0)
            QSKIP("cannot make a device node here");
    } else if (name.contains(QChar::ReplacementCharacter)) {
        // The byte e9 is added after encoding, as encodeName() would turn the character into valid
        // UTF-8. The file is then made with open(), since Qt cannot name it.
        const QByteArray latin1 = QFile::encodeName(dir->path()) + "/caf\xe9.bmp";
        const int fd = open(latin1.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        QVERIFY(fd >= 0);
        QCOMPARE(write(fd, "keep", 4), ssize_t(4));
        close(fd);
    } else if (name == "dangling.bmp") {
        // The target is relative to the link's own folder, where no such file is ever made.
        QCOMPARE(symlink("nothing.bmp", QFile::encodeName(path).constData()), 0);
    } else if (name == "loop.bmp") {
        // The link points to itself, so following it never arrives at a file.
        QCOMPARE(symlink("loop.bmp", QFile::encodeName(path).constData()), 0);
    }
    struct stat before {};
    // lstat() looks at a link itself and does not follow it. For the name with the replacement
    // character this is false: the file on disk has other bytes in its name.
    const bool existed = lstat(QFile::encodeName(path).constData(), &before) == 0;

    QString warning;
    bool stayedOpen = false;
    whenModal<SaveDialog>(form.get(), [&](SaveDialog *dialog) {
        answerMessageBox(form.get(), warning, QMessageBox::Ok);
        typeName(dialog, path);
        dialog->accept();
        // Taken after the warning has been answered inside accept(): a refusal has to leave the
        // dialog open for another name.
        stayedOpen = dialog->isVisible();
        dialog->reject();
    });
    clickPicture();
    QVERIFY2(warning.contains(reason), qPrintable(warning));
    QVERIFY(stayedOpen);
    // refusal() must give the same text for the path as the box showed; the file is still in the
    // state that led to it.
    QCOMPARE(SaveDialog::refusal(path), warning);
    if (name == "readonly.bmp")
        QCOMPARE(contentsOf(path), QByteArray("keep"));
    // Nothing on disk changed: the node is still what it was.
    struct stat after {};
    // A name that did not exist must not exist now either, so a refused save creates nothing.
    QCOMPARE(lstat(QFile::encodeName(path).constData(), &after) == 0, existed);
    if (existed) {
        QCOMPARE(after.st_mode, before.st_mode);
        QCOMPARE(after.st_rdev, before.st_rdev);
        // A file replaced by a new one of the same name and mode would still have another inode.
        QCOMPARE(after.st_ino, before.st_ino);
    }
    if (name == "pipe.bmp")
        QVERIFY(S_ISFIFO(after.st_mode));
    if (name == "full.bmp")
        QVERIFY(S_ISCHR(after.st_mode) && major(after.st_rdev) == 1 && minor(after.st_rdev) == 7);
    if (name == "dangling.bmp" || name == "loop.bmp")
        QVERIFY(S_ISLNK(after.st_mode));
    // Qt leaves this file out of its listings, so the raw names are compared.
    if (name.contains(QChar::ReplacementCharacter))
        QCOMPARE(rawNamesIn(QFile::encodeName(dir->path())), QList<QByteArray> { "caf\xe9.bmp" });
    else if (!name.isEmpty() && !name.contains('/'))
        QCOMPARE(filesIn(dir->path()), QStringList { name });
}

void TestSave::cannotCreateFile()
{
    // The folder goes away while the user confirms the overwrite, so the
    // file cannot be created when the picture is written.
    const QString folder = dir->filePath("removable");
    QVERIFY(QDir().mkdir(folder));
    const QString target = folder + QStringLiteral("/picture.bmp");
    QFile existing(target);
    QVERIFY(existing.open(QIODevice::WriteOnly));
    // The empty file is there only to make the dialog ask about overwriting.
    existing.close();

    QString question, error;
    // The folder is removed while the question is open, after the dialog has accepted the name and
    // before anything is written. The answer to the error box is set up here too, as that box
    // follows the question.
    answerMessageBox(form.get(), question, QMessageBox::Yes, [&] {
        QVERIFY(QDir(folder).removeRecursively());
        answerMessageBox(form.get(), error, QMessageBox::Ok);
    });
    SaveAnswer answer { target };
    answerSaveDialog(form.get(), answer);
    clickPicture();
    QCOMPARE(error, QStringLiteral("Cannot create file %1.").arg(QDir::toNativeSeparators(target)));
    // The failed save must not bring the folder back.
    QVERIFY(!QFileInfo::exists(folder));
}

void TestSave::failedWriteKeepsExistingFile()
{
    const QString target = dir->filePath("keep.bmp");
    QFile existing(target);
    QVERIFY(existing.open(QIODevice::WriteOnly));
    // Known content, well below the size limit set later, to show whether the old file survives.
    const QByteArray before(1000, 'k');
    existing.write(before);
    existing.close();
    const QImage picture = P::pic(*form).copy();

    QString question, error;
    answerMessageBox(form.get(), question, QMessageBox::Yes, [&] {
        answerMessageBox(form.get(), error, QMessageBox::Ok);
    });
    SaveAnswer answer { target };
    answerSaveDialog(form.get(), answer);
    {
        // The real size is 54 + 768 * 255 = 195894 bytes, as a row of 765 bytes is padded to 768.
        // The write therefore fails partway, after the file could be opened. The block ends the
        // limit before the second save.
        FileSizeLimit limit(20000);   // a BMP of the picture takes about 195 kB
        clickPicture();
    }
    QCOMPARE(error, QStringLiteral("Stream write error."));
    QCOMPARE(contentsOf(target), before);
    // No partly written file may stay behind under any other name.
    QCOMPARE(filesIn(dir->path()), QStringList { "keep.bmp" });
    QCOMPARE(P::pic(*form), picture);

    // With room to write, the same save goes through.
    answerMessageBox(form.get(), question, QMessageBox::Yes);
    answerSaveDialog(form.get(), answer);
    clickPicture();
    QVERIFY(parseBmp(contentsOf(target)).error.isEmpty());
}

void TestSave::exportRefusesNames_data()
{
    // The explorer's Export View: a name that would write another file than
    // the one named is refused, and the dialog stays open.
    QTest::addColumn<QString>("name");
    // Only the end of the message: the system's own error text, to which the test adds the part
    // with the path.
    QTest::addColumn<QString>("message");
    QTest::newRow("name Qt cannot represent")
        << QStringLiteral("caf\uFFFD.png")
        << QStringLiteral(": Invalid or incomplete multibyte or wide character.");
    QTest::newRow("dangling link") << "dangling.png" << ": No such file or directory.";
    QTest::newRow("loop of links") << "loop.png" << ": Too many levels of symbolic links.";
}

void TestSave::exportRefusesNames()
{
    QFETCH(QString, name);
    QFETCH(QString, message);
    // The system's error texts follow the locale; this keeps them in the English wording of the
    // rows.
    std::setlocale(LC_MESSAGES, "C");
    const QString path = dir->filePath(name);
    const QByteArray folder = QFile::encodeName(dir->path());
    if (name.contains(QChar::ReplacementCharacter)) {
        // "caf\xe9.png", which Qt shows as the name typed.
        const int fd = open(folder + "/caf\xe9.png", O_WRONLY | O_CREAT | O_EXCL, 0644);
        QVERIFY(fd >= 0);
        close(fd);
    } else {
        // loop.png points to itself, and dangling.png to a file that does not exist.
        QCOMPARE(symlink(name == "loop.png" ? "loop.png" : "nothing.png",
                         QFile::encodeName(path).constData()), 0);
    }
    // Raw names, so that the file which Qt cannot name is compared as well.
    const QList<QByteArray> before = rawNamesIn(folder);

    explorer::ExplorerWindow window(2, qRgb(0, 0, 0), qRgb(255, 255, 255));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QString warning;
    bool stayedOpen = false;
    bool asked = false;
    // Set up before the action is triggered, because the dialog runs inside trigger(). The warning
    // in turn comes up inside the click on OK, so its answer is set up first.
    whenModal<QDialog>(&window, [&](QDialog *dialog) {
        asked = true;
        answerMessageBox(&window, warning, QMessageBox::Ok);
        auto *file = dialog->findChild<QLineEdit *>();
        auto *buttons = dialog->findChild<QDialogButtonBox *>();
        QVERIFY(file && buttons);
        file->setText(path);
        buttons->button(QDialogButtonBox::Ok)->click();
        stayedOpen = dialog->isVisible();
        dialog->reject();
    });
    QAction *exportView = nullptr;
    // The action is found by its text, in which the & marks the mnemonic and has to be included.
    for (QAction *action : window.findChildren<QAction *>())
        if (action->text() == QStringLiteral("&Export View..."))
            exportView = action;
    QVERIFY(exportView);
    exportView->trigger();
    // Shows that the dialog did come up, so that the checks below are about a real refusal.
    QVERIFY(asked);
    QCOMPARE(warning, QStringLiteral("Cannot create file %1").arg(path) + message);
    QVERIFY(stayedOpen);
    // The refused export neither adds a file nor removes one.
    QCOMPARE(rawNamesIn(folder), before);
}

QTEST_MAIN(TestSave)
#include "tst_save.moc"
