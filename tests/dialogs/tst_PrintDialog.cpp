// Printing frames: the grid of a page, the numbered PNG names, and whole
// passes over frames of solid colours taken from a clip: pages counted in a
// PDF, PNG pages checked by size and by the colour at each cell's centre,
// files that exist already, more frames than are held in memory, and a
// printer that cannot start.
#include "ModalAnswerer.h"
#include "TestEnv.h"
#include "TestMedia.h"

#include "core/OptionsHolder.h"
#include "core/Options.h"
#include "core/Singleton.h"
#include "dialogs/PrintDialog.h"
#include "model/Media.h"
#include "model/MediaTrack.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPageSize>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace TW;

namespace {

// One colour for each frame of the six-frame clip, so frame i is Colours.at(i). Checks also
// compare the sixty-frame clip's lime to Qt::green (0, 255, 0), which is why they use near()
// rather than equality.
const QList<QColor> Colours{Qt::red, Qt::green, Qt::blue, Qt::yellow, Qt::cyan, Qt::magenta};

// qFatal ends the whole run rather than returning null. A widget renamed in the dialog therefore
// stops every test at its name, instead of causing a null dereference further on.
template <typename T> T *child(QWidget &w, const char *name)
{
    T *c = w.findChild<T *>(QLatin1String(name));
    if (!c)
        qFatal("no widget %s", name);
    return c;
}

// Each of the three channels (0-255) must differ by less than 40, and alpha is ignored. For
// example, (230, 20, 10) is near red, but (200, 0, 0) is not, because 255 - 200 = 55.
bool near(const QColor &a, const QColor &b)
{
    return qAbs(a.red() - b.red()) < 40 && qAbs(a.green() - b.green()) < 40 && qAbs(a.blue() - b.blue()) < 40;
}

// Returns -1 when pdfinfo does not finish within 30 000 ms or prints no "Pages:" line. A missing
// tool then shows up as a count mismatch in QCOMPARE rather than as a hang.
int pdfPages(const QString &file)
{
    QProcess info;
    info.start(QStringLiteral("pdfinfo"), {file});
    if (!info.waitForFinished(30000))
        return -1;
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(QString::fromUtf8(info.readAllStandardOutput()));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// The whole paper rectangle of a default printer, in device pixels at screen resolution. This is
// the size every PNG page is expected to have, and printPdf uses the same resolution.
QSize paperSize()
{
    QPrinter printer(QPrinter::ScreenResolution);
    return printer.paperRect(QPrinter::DevicePixel).size().toSize();
}

} // namespace

// QtTest runs initTestCase once, then the slots in declared order, and cleanup after each one. The
// clips made in initTestCase and m_dir are shared by every test.
class tst_PrintDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void grid_data();
    void grid();
    void numberedNames_data();
    void numberedNames();
    void framePagesAsPngAndPdf();
    void existingFilesAreKeptUnlessAgreed();
    void currentScreen();
    void manyFramesArePrintedPageByPage();
    void declinedFramesGiveNothing();
    void printerThatCannotStart();
    void noPrinterInstalled();
    void paperNames_data();
    void paperNames();
    void paperList_data();
    void paperList();
    void noPaperListPrintsOnA4();

private:
    // Builds a Media holding a single track made from the clip path. useProject installs it as the
    // dialog's source.
    QSharedPointer<Media> project(const QString &clip);
    void useProject(const QSharedPointer<Media> &media);
    // Returns the PDF path, or an empty string when printTo reports failure. Callers can therefore
    // pass the result straight to pdfPages (giving -1) or to QFile::exists (giving false).
    QString printPdf(PrintDialog &dialog, const QString &name);

    // Holds the generated pictures, both clips and every printed output. Each test writes to a
    // folder or file name of its own inside it.
    QTemporaryDir m_dir;
    QString m_six;   // six frames, one of each colour
    QString m_sixty; // 20 red, 20 lime, 20 blue frames
};

void tst_PrintDialog::initTestCase()
{
    test::isolateHome();
    QVERIFY(m_dir.isValid());
    Options::instance()->loadFromFile(true);
    OptionsHolder *o = Singleton<OptionsHolder>::instance();
    // Set to 25 to match the -framerate and r=25 used for both clips.
    o->m_fps = 25.0f;
    // Six frames at 25 fps, one of each colour, from pictures made here.
    for (int i = 0; i < 6; ++i) {
        QImage frame(64, 48, QImage::Format_RGB32);
        frame.fill(Colours.at(i));
        // Named colour0.png to colour5.png so that ffmpeg's colour%d.png sequence pattern reads
        // them in order as frames 0-5.
        QVERIFY(frame.save(m_dir.filePath(QStringLiteral("colour%1.png").arg(i))));
    }
    m_six = m_dir.filePath(QStringLiteral("six.mkv"));
    // ffv1 is lossless, so the decoded frames keep the exact fill colours that the cell checks
    // compare against.
    QVERIFY(test::TestMedia::ffmpeg(
        {"-framerate", "25", "-i", m_dir.filePath(QStringLiteral("colour%d.png")), "-c:v", "ffv1", m_six}));
    m_sixty = m_dir.filePath(QStringLiteral("sixty.mkv"));
    // Each lavfi colour source lasts 0.8 s at 25 fps, which is 20 frames. Concatenating three
    // gives 60 frames: 0-19 red, 20-39 lime, 40-59 blue.
    QVERIFY(test::TestMedia::ffmpeg({"-f", "lavfi", "-i", "color=c=red:s=64x48:r=25:d=0.8", "-f", "lavfi", "-i",
                                     "color=c=lime:s=64x48:r=25:d=0.8", "-f", "lavfi", "-i",
                                     "color=c=blue:s=64x48:r=25:d=0.8", "-filter_complex",
                                     "[0:v][1:v][2:v]concat=n=3:v=1", "-c:v", "ffv1", m_sixty}));
}

// Clears the project source after every test. printerThatCannotStart, noPrinterInstalled and
// noPaperListPrintsOnA4 set none, so their dialogs start without the previous test's media.
void tst_PrintDialog::cleanup() { PrintDialog::setProjectSource({}); }

QSharedPointer<Media> tst_PrintDialog::project(const QString &clip)
{
    QSharedPointer<Media> media(new Media);
    media->addTrack(QSharedPointer<MediaTrack>(new MediaTrack(clip, 0, clip)));
    media->updateFragmentPositions();
    return media;
}

void tst_PrintDialog::useProject(const QSharedPointer<Media> &media)
{
    // The first lambda captures the QSharedPointer, which keeps the media alive until cleanup()
    // replaces the source.
    PrintDialog::setProjectSource({[media] { return media; }, [] { return qMakePair(-1, -1); }, [] { return 0; }});
}

QString tst_PrintDialog::printPdf(PrintDialog &dialog, const QString &name)
{
    // Screen resolution keeps the PDF's device pixels on the same scale as paperSize().
    QPrinter pdf(QPrinter::ScreenResolution);
    pdf.setOutputFormat(QPrinter::PdfFormat);
    const QString file = m_dir.filePath(name);
    pdf.setOutputFileName(file);
    if (!dialog.printTo(&pdf))
        return QString();
    return file;
}

void tst_PrintDialog::grid_data()
{
    // The expected grid for each frame count on a portrait area. For example, 5 frames take 2
    // columns by 3 rows, with the last cell left empty, and 10 frames take 3 by 4.
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("rows");
    QTest::newRow("1") << 1 << 1 << 1;
    QTest::newRow("2") << 2 << 1 << 2;
    QTest::newRow("3") << 3 << 1 << 3;
    QTest::newRow("4") << 4 << 2 << 2;
    QTest::newRow("5") << 5 << 2 << 3;
    QTest::newRow("6") << 6 << 2 << 3;
    QTest::newRow("10") << 10 << 3 << 4;
}

void tst_PrintDialog::grid()
{
    QFETCH(int, count);
    QFETCH(int, columns);
    QFETCH(int, rows);
    // A portrait area, taller than wide, is why columns never exceed rows in grid_data.
    const QSize area(794, 1123);
    const QVector<QRect> cells = PrintDialog::gridCells(area, count);
    QCOMPARE(cells.size(), count);
    // The number of distinct x positions gives the column count, and the number of distinct y
    // positions gives the row count.
    QSet<int> xs, ys;
    for (const QRect &cell : cells) {
        xs << cell.x();
        ys << cell.y();
        // Every cell must lie inside the area. In the inner loop no two cells may overlap, and the
        // address comparison skips comparing a cell with itself.
        QVERIFY(QRect(QPoint(0, 0), area).contains(cell));
        for (const QRect &other : cells)
            QVERIFY(&other == &cell || !other.intersects(cell));
    }
    QCOMPARE(xs.size(), columns);
    QCOMPARE(ys.size(), rows);
    // Row-major, starting at the top left; the last column and row end near
    // the far edges (the spare room is spread between the cells).
    QCOMPARE(cells.first().topLeft(), QPoint(0, 0));
    // A single cell has no second frame to place, so only counts above one check direction.
    if (count > 1) {
        // The second frame sits right of the first, or below it in one column.
        QCOMPARE(cells.at(1).y() > 0, columns == 1);
        QCOMPARE(cells.at(1).x() > 0, columns > 1);
    }
    // QRect::right() is x + width - 1, so adding 1 makes right and bottom one past the last used
    // pixel.
    int right = 0, bottom = 0;
    for (const QRect &cell : cells) {
        right = qMax(right, cell.right() + 1);
        bottom = qMax(bottom, cell.bottom() + 1);
    }
    // The unused margin must be smaller than the column (or row) count. For example, 794 px over 3
    // columns may leave at most 2 px uncovered at the right.
    QVERIFY2(area.width() - right < columns && area.height() - bottom < rows,
             qPrintable(QStringLiteral("%1 %2").arg(right).arg(bottom)));
    // A lone frame gets the whole area.
    if (count == 1)
        QCOMPARE(cells.first().size(), area);
}

void tst_PrintDialog::numberedNames_data()
{
    QTest::addColumn<QString>("base");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("name");
    // The number goes before the last suffix only, without padding. So "a.b.png" becomes
    // "a.b2.png", and 10 becomes "sheet10".
    QTest::newRow("sheet") << "/p/sheet.png" << 1 << "/p/sheet1.png";
    QTest::newRow("ten") << "/p/sheet.png" << 10 << "/p/sheet10.png";
    QTest::newRow("dotted") << "/p/a.b.png" << 2 << "/p/a.b2.png";
}

void tst_PrintDialog::numberedNames()
{
    QFETCH(QString, base);
    QFETCH(int, number);
    QFETCH(QString, name);
    QCOMPARE(PrintDialog::incrementedFilename(base, number), name);
}

void tst_PrintDialog::framePagesAsPngAndPdf()
{
    useProject(project(m_six));
    PrintDialog dialog;
    // The thumbnail count stays 0 until items per page and a range are both chosen. After that it
    // shows all six frames of the clip.
    QCOMPARE(child<QLabel>(dialog, "lblThumbsNumber")->text(), QStringLiteral("0"));
    child<QLineEdit>(dialog, "itemsLineEdit")->setText(QStringLiteral("6"));
    child<QRadioButton>(dialog, "thumbnailsAfterCurrentScreenRadioButton")->setChecked(true);
    QCOMPARE(child<QLabel>(dialog, "lblThumbsNumber")->text(), QStringLiteral("6"));

    // One PNG page of 2 x 3 frames, each in its cell.
    const QString folder = m_dir.filePath(QStringLiteral("six"));
    QVERIFY(QDir().mkpath(folder));
    child<QCheckBox>(dialog, "chBoxPrintToFile")->setChecked(true);
    test::ModalAnswerer answers;
    // The name answered has no ".png" and no number, yet the only file expected afterwards is
    // sheet1.png.
    answers.answerFile(folder + QStringLiteral("/sheet"));
    child<QPushButton>(dialog, "printButton")->click();
    // Any modal that the answerer had no answer queued for appears in unexpected(). Its entries
    // are joined into the failure message.
    QVERIFY2(answers.unexpected().isEmpty(), qPrintable(answers.unexpected().join(QLatin1Char('|'))));
    // Six frames at six per page make exactly one page.
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{"sheet1.png"});
    const QImage page(folder + QStringLiteral("/sheet1.png"));
    QCOMPARE(page.size(), paperSize());
    // The cells are recomputed from the page size with the same gridCells, so the check follows
    // the dialog's layout rather than fixed coordinates. Cell i, in row-major 2 x 3 order, must
    // show frame i's colour.
    const QVector<QRect> cells = PrintDialog::gridCells(page.size(), 6);
    for (int i = 0; i < 6; ++i)
        QVERIFY2(near(page.pixelColor(cells.at(i).center()), Colours.at(i)),
                 qPrintable(QStringLiteral("cell %1: %2").arg(i).arg(page.pixelColor(cells.at(i).center()).name())));
    // The bottom-right corner is expected to stay white, uncovered by any frame.
    QCOMPARE(page.pixelColor(page.width() - 1, page.height() - 1), QColor(Qt::white));
    // The status line is emptied once the pages are written.
    QCOMPARE(child<QLabel>(dialog, "printStatusLabel")->text(), QString());

    // On a printer: pages of 4, then of 1.
    child<QLineEdit>(dialog, "itemsLineEdit")->setText(QStringLiteral("4"));
    // Six frames at 4 per page print as 4 + 2, which is two pages. At 1 per page they print as six
    // pages.
    QCOMPARE(pdfPages(printPdf(dialog, QStringLiteral("four.pdf"))), 2);
    child<QLineEdit>(dialog, "itemsLineEdit")->setText(QStringLiteral("1"));
    QCOMPARE(pdfPages(printPdf(dialog, QStringLiteral("one.pdf"))), 6);
    // Nothing printable: no items per page.
    child<QLineEdit>(dialog, "itemsLineEdit")->setText(QString());
    // With the items field empty, either printTo fails and the path is empty, or no file is
    // written. In both cases no file exists.
    QVERIFY(!QFile::exists(printPdf(dialog, QStringLiteral("none.pdf"))));
}

void tst_PrintDialog::existingFilesAreKeptUnlessAgreed()
{
    useProject(project(m_six));
    const QString folder = m_dir.filePath(QStringLiteral("existing"));
    QVERIFY(QDir().mkpath(folder));
    // A pre-existing sheet1.png holding "mine" lets the test tell whether it was overwritten.
    const QString first = folder + QStringLiteral("/sheet1.png");
    QFile f(first);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("mine");
    f.close();

    PrintDialog dialog;
    // Six frames at 3 per page make two pages, sheet1.png and sheet2.png, and the first of these
    // collides with the existing file.
    child<QLineEdit>(dialog, "itemsLineEdit")->setText(QStringLiteral("3"));
    child<QRadioButton>(dialog, "thumbnailsAfterCurrentScreenRadioButton")->setChecked(true);
    child<QCheckBox>(dialog, "chBoxPrintToFile")->setChecked(true);
    test::ModalAnswerer answers;
    answers.answerFile(folder + QStringLiteral("/sheet.png"));
    answers.answerBox(QMessageBox::No);
    child<QPushButton>(dialog, "printButton")->click();
    // Only one question is asked, and it names the colliding file. Answering No keeps "mine", and
    // sheet2.png is not written either, so declining stops the whole pass.
    QCOMPARE(answers.boxes().size(), 1);
    QVERIFY(answers.boxes().first().contains(QLatin1String("sheet1.png")));
    // The question is expected to default to No, which keeps the file.
    QCOMPARE(answers.seen().last().defaultButton, QMessageBox::No);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("mine"));
    f.close();
    QVERIFY(!QFile::exists(folder + QStringLiteral("/sheet2.png")));

    answers.clear();
    answers.answerFile(folder + QStringLiteral("/sheet.png"));
    answers.answerBox(QMessageBox::Yes);
    // Answering Yes overwrites "mine" with a real page, and the second page is written too.
    child<QPushButton>(dialog, "printButton")->click();
    QCOMPARE(QImage(first).size(), paperSize());
    QCOMPARE(QImage(folder + QStringLiteral("/sheet2.png")).size(), paperSize());
    QCOMPARE(child<QLabel>(dialog, "printStatusLabel")->text(), QString());
}

void tst_PrintDialog::currentScreen()
{
    useProject(project(m_six));
    PrintDialog dialog;
    QImage red(200, 100, QImage::Format_RGB32);
    red.fill(Qt::red);
    // A current-screen image makes the count 1, independent of the items field.
    dialog.setCurScreen(red);
    QCOMPARE(child<QLabel>(dialog, "lblThumbsNumber")->text(), QStringLiteral("1"));
    const QString folder = m_dir.filePath(QStringLiteral("screen"));
    QVERIFY(QDir().mkpath(folder));
    child<QCheckBox>(dialog, "chBoxPrintToFile")->setChecked(true);
    test::ModalAnswerer answers;
    answers.answerFile(folder + QStringLiteral("/s.png"));
    child<QPushButton>(dialog, "printButton")->click();
    QImage page(folder + QStringLiteral("/s1.png"));
    const QSize paper = paperSize();
    // The page takes a paper-sized page, and the 200 x 100 image is drawn at its own size around
    // the page centre.
    QCOMPARE(page.size(), paper);
    // At its own size, centred.
    const QPoint centre(paper.width() / 2, paper.height() / 2);
    // Half the image is 100 x 50. So centre + (95, 45) lies just inside the red area, and centre +
    // (110, 0) lies outside it, on white.
    QVERIFY(near(page.pixelColor(centre), Qt::red));
    QVERIFY(near(page.pixelColor(centre + QPoint(95, 45)), Qt::red));
    QCOMPARE(page.pixelColor(centre + QPoint(110, 0)), QColor(Qt::white));
    // One image makes one page, so no s2.png is written.
    QVERIFY(!QFile::exists(folder + QStringLiteral("/s2.png")));

    // Fitted to the page: the whole width.
    child<QCheckBox>(dialog, "fitToScreen")->setChecked(true);
    // When fitted, the 2:1 image spans the width to within 2 px of both edges at mid-height. It is
    // shorter than the page, so the top stays white.
    answers.answerFile(folder + QStringLiteral("/fit.png"));
    answers.answerBox(QMessageBox::Yes);
    child<QPushButton>(dialog, "printButton")->click();
    page = QImage(folder + QStringLiteral("/fit1.png"));
    QVERIFY(near(page.pixelColor(2, centre.y()), Qt::red));
    QVERIFY(near(page.pixelColor(paper.width() - 3, centre.y()), Qt::red));
    QCOMPARE(page.pixelColor(centre.x(), 2), QColor(Qt::white));
    // The same single image prints as one PDF page.
    QCOMPARE(pdfPages(printPdf(dialog, QStringLiteral("screen.pdf"))), 1);
}

void tst_PrintDialog::manyFramesArePrintedPageByPage()
{
    useProject(project(m_sixty));
    test::ModalAnswerer answers;
    // The answer is queued before the dialog is built, because the question is asked as soon as
    // the range choice makes the count exceed 50 frames.
    answers.answerBox(QMessageBox::Yes);
    PrintDialog dialog;
    child<QLineEdit>(dialog, "itemsLineEdit")->setText(QStringLiteral("25"));
    child<QRadioButton>(dialog, "thumbnailsAfterCurrentScreenRadioButton")->setChecked(true);
    QCOMPARE(answers.boxes().size(), 1);
    QVERIFY(answers.boxes().first().startsWith(
        QLatin1String("Save to file: You are saving more than 50 frames as image files on your machine.")));
    // With the question accepted, all 60 frames count.
    QCOMPARE(child<QLabel>(dialog, "lblThumbsNumber")->text(), QStringLiteral("60"));
    // The same choice again asks no more.
    child<QCheckBox>(dialog, "fitToScreen")->setChecked(true);
    // Toggling fitToScreen recomputes nothing that asks again, so the box count stays at 1.
    QCOMPARE(answers.boxes().size(), 1);
    // Sixty frames at 25 per page print as 25 + 25 + 10, which is three pages.
    QCOMPARE(pdfPages(printPdf(dialog, QStringLiteral("sixty.pdf"))), 3);

    const QString folder = m_dir.filePath(QStringLiteral("sixty"));
    QVERIFY(QDir().mkpath(folder));
    child<QCheckBox>(dialog, "chBoxPrintToFile")->setChecked(true);
    answers.answerFile(folder + QStringLiteral("/p.png"));
    child<QPushButton>(dialog, "printButton")->click();
    QCOMPARE(QDir(folder).entryList(QDir::Files), (QStringList{"p1.png", "p2.png", "p3.png"}));
    // Page 1: frames 0-24 (red, then lime from frame 20); page 3: frames
    // 50-59, blue, in a grid of 3 x 4.
    QImage page(folder + QStringLiteral("/p1.png"));
    // Cell 24 on page 1 is frame 24, which falls within lime frames 20-39. On page 3, cell 9 is
    // frame 59, the last blue frame.
    QVector<QRect> cells = PrintDialog::gridCells(page.size(), 25);
    QVERIFY(near(page.pixelColor(cells.at(0).center()), Qt::red));
    QVERIFY(near(page.pixelColor(cells.at(24).center()), Qt::green));
    page = QImage(folder + QStringLiteral("/p3.png"));
    cells = PrintDialog::gridCells(page.size(), 10);
    QVERIFY(near(page.pixelColor(cells.at(9).center()), Qt::blue));
}

void tst_PrintDialog::declinedFramesGiveNothing()
{
    useProject(project(m_sixty));
    test::ModalAnswerer answers;
    // A No answer is queued for the over-50 question that the "after" range will raise.
    answers.answerBox(QMessageBox::No);
    PrintDialog dialog;
    child<QRadioButton>(dialog, "thumbnailsBeforeCurrentScreenRadioButton")->setChecked(true);
    // Before frame 0: no frames at all, no question.
    QCOMPARE(child<QLabel>(dialog, "lblThumbsNumber")->text(), QStringLiteral("0"));
    child<QRadioButton>(dialog, "thumbnailsAfterCurrentScreenRadioButton")->setChecked(true);
    QCOMPARE(answers.boxes().size(), 1);
    // Declining leaves the count at 0 rather than truncating the frame list.
    QCOMPARE(child<QLabel>(dialog, "lblThumbsNumber")->text(), QStringLiteral("0"));
    child<QLineEdit>(dialog, "itemsLineEdit")->setText(QStringLiteral("2"));
    // Changing items per page after declining does not ask the question again.
    QCOMPARE(answers.boxes().size(), 1);
    QVERIFY(answers.unexpected().isEmpty());
}

void tst_PrintDialog::printerThatCannotStart()
{
    // No project source is set here, because cleanup() cleared it, so only the current-screen
    // image is printed.
    PrintDialog dialog;
    QImage red(20, 10, QImage::Format_RGB32);
    red.fill(Qt::red);
    dialog.setCurScreen(red);
    QPrinter pdf(QPrinter::ScreenResolution);
    pdf.setOutputFormat(QPrinter::PdfFormat);
    // The folder does not exist, so the PDF file cannot be opened. printTo must then return false
    // and report this on the status line.
    pdf.setOutputFileName(m_dir.filePath(QStringLiteral("no/such/folder/out.pdf")));
    QVERIFY(!dialog.printTo(&pdf));
    QCOMPARE(child<QLabel>(dialog, "printStatusLabel")->text(), QStringLiteral("Printing could not start."));
}

void tst_PrintDialog::noPrinterInstalled()
{
    // Both combo boxes are filled when any printer exists, so the checks below hold only on a
    // machine without one.
    if (!QPrinterInfo::availablePrinters().isEmpty())
        QSKIP("a printer is installed here");
    PrintDialog dialog;
    QCOMPARE(child<QComboBox>(dialog, "printerComboBox")->count(), 0);
    QCOMPARE(child<QComboBox>(dialog, "pageSizeComboBox")->count(), 0);
    test::ModalAnswerer answers;
    answers.answerBox(QMessageBox::Ok);
    child<QPushButton>(dialog, "printButton")->click();
    // The only modal raised is a single box with exactly this text.
    QCOMPARE(answers.boxes(), QStringList{"Print: There is no printer installed."});
}

// Qt numbers its paper sizes in an order of its own: the name shown is the
// size's, whatever its number.
void tst_PrintDialog::paperNames_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("name");
    // An empty name means the dialog does not offer that size.
    QTest::newRow("A4") << int(QPageSize::A4) << "A4";
    QTest::newRow("Letter") << int(QPageSize::Letter) << "Letter";
    QTest::newRow("Legal") << int(QPageSize::Legal) << "Legal";
    QTest::newRow("A3") << int(QPageSize::A3) << "A3";
    QTest::newRow("B5") << int(QPageSize::B5) << "B5";
    QTest::newRow("Executive") << int(QPageSize::Executive) << "Executive";
    QTest::newRow("Tabloid") << int(QPageSize::Tabloid) << "Tabloid";
    QTest::newRow("envelope DL") << int(QPageSize::DLE) << "DLE";
    QTest::newRow("A10: not offered") << int(QPageSize::A10) << "";
    QTest::newRow("JIS B5: not offered") << int(QPageSize::JisB5) << "";
}

void tst_PrintDialog::paperNames()
{
    QFETCH(int, id);
    QFETCH(QString, name);
    // The id travels as int because it is a QTest data column, and it is cast back to the enum
    // here.
    QCOMPARE(PrintDialog::paperName(QPageSize::PageSizeId(id)), name);
}

// A printer's sizes in its own order, each named size once.
void tst_PrintDialog::paperList_data()
{
    QTest::addColumn<QList<int>>("reported");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QList<int>>("ids");
    // The choices keep the printer's order. A repeated size appears once, in its first place, and
    // any size that paperName leaves unnamed is dropped.
    QTest::newRow("A4, Letter, Legal, A3")
        << QList<int>{QPageSize::A4, QPageSize::Letter, QPageSize::Legal, QPageSize::A3}
        << QStringList{"A4", "Letter", "Legal", "A3"}
        << QList<int>{QPageSize::A4, QPageSize::Letter, QPageSize::Legal, QPageSize::A3};
    QTest::newRow("Letter first, A4 twice")
        << QList<int>{QPageSize::Letter, QPageSize::A4, QPageSize::A4} << QStringList{"Letter", "A4"}
        << QList<int>{QPageSize::Letter, QPageSize::A4};
    QTest::newRow("sizes the list leaves out") << QList<int>{QPageSize::A10, QPageSize::A5, QPageSize::EnvelopeC4}
                                               << QStringList{"A5"} << QList<int>{QPageSize::A5};
}

void tst_PrintDialog::paperList()
{
    QFETCH(QList<int>, reported);
    QFETCH(QStringList, names);
    QFETCH(QList<int>, ids);
    QList<QPageSize> sizes;
    for (int id : reported)
        sizes << QPageSize(QPageSize::PageSizeId(id));
    QStringList gotNames;
    QList<int> gotIds;
    // paperChoices yields (name, id) pairs, which are split here into two lists to compare against
    // the expected ones.
    for (const auto &[name, id] : PrintDialog::paperChoices(sizes)) {
        gotNames << name;
        gotIds << int(id);
    }
    QCOMPARE(gotNames, names);
    QCOMPARE(gotIds, ids);
}

// With no paper list (no printer installed) the pages are laid out on A4.
void tst_PrintDialog::noPaperListPrintsOnA4()
{
    PrintDialog dialog;
    if (child<QComboBox>(dialog, "pageSizeComboBox")->count() != 0)
        QSKIP("the printer installed here offers paper sizes");
    QImage red(20, 10, QImage::Format_RGB32);
    red.fill(Qt::red);
    dialog.setCurScreen(red);
    QPrinter pdf(QPrinter::ScreenResolution);
    pdf.setOutputFormat(QPrinter::PdfFormat);
    // Letter is set on purpose, so that ending up on A4 proves the dialog replaced it.
    pdf.setPageSize(QPageSize(QPageSize::Letter));
    pdf.setOutputFileName(m_dir.filePath(QStringLiteral("paper.pdf")));
    QVERIFY(dialog.printTo(&pdf));
    QCOMPARE(pdf.pageLayout().pageSize().id(), QPageSize::A4);
    QProcess info;
    info.start(QStringLiteral("pdfinfo"), {pdf.outputFileName()});
    QVERIFY(info.waitForFinished(30000));
    const QString out = QString::fromUtf8(info.readAllStandardOutput());
    // The pattern accepts a height of 841 or 842 with any decimals, so the way pdfinfo rounds the
    // A4 height does not matter.
    QVERIFY2(out.contains(QRegularExpression(QStringLiteral("Page size:\\s+595(\\.\\d+)? x 84[12](\\.\\d+)? pts"))),
             qPrintable(out));
}

QTEST_MAIN(tst_PrintDialog)
#include "tst_PrintDialog.moc"
