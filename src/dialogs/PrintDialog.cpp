/*
 * Prints, or saves as PNG pages, either the current screen image or a range of frames from the
 * project's media laid out in a grid. Project data comes through a ProjectSource of callbacks held
 * in a static shared by all dialogs. Each option change makes the preview repaint, and its
 * paintRequested runs the same print path as the Print button. prepare refreshes the options and
 * gathers frames: up to FramesInMemory are kept as images, more are written to a temporary folder
 * after the user agrees. printCopy then puts the current screen on its own page and the frames on
 * grid pages, and saveToFile renders those same pages into paper-sized images.
 */
#include "dialogs/PrintDialog.h"

#include "core/Options.h"
#include "core/PathType.h"
#include "core/Time.h"
#include "io/SnaphotExtractor.h"
#include "model/Media.h"
#include "model/MediaSegment.h"

#include "ui_PrintDialog.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QIntValidator>
#include <QMessageBox>
#include <QPageSize>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPrinterInfo>
#include <QStatusBar>
#include <QTemporaryDir>

#include <cmath>

namespace TW {

namespace {

// Each callback may be empty, and every caller checks it before calling.
PrintDialog::ProjectSource &projectSource()
{
    static PrintDialog::ProjectSource source;
    return source;
}

// The paper sizes the list offers, by Qt's identifier, with the names the
// list shows. Qt 6 numbers its sizes in an order of its own (Letter first,
// A4 the eighth), so the names are keyed by the identifier, never by its
// number. Sizes not named here are left out of the list.
struct PaperName
{
    QPageSize::PageSizeId id;
    const char *name;
};
// Only membership and names matter here: paperChoices orders the list by the printer's supported
// sizes, not by this table.
const PaperName PaperNames[] = {{QPageSize::A4, "A4"},
                                {QPageSize::B5, "B5"},
                                {QPageSize::Letter, "Letter"},
                                {QPageSize::Legal, "Legal"},
                                {QPageSize::Executive, "Executive"},
                                {QPageSize::A0, "A0"},
                                {QPageSize::A1, "A1"},
                                {QPageSize::A2, "A2"},
                                {QPageSize::A3, "A3"},
                                {QPageSize::A5, "A5"},
                                {QPageSize::A6, "A6"},
                                {QPageSize::A7, "A7"},
                                {QPageSize::A8, "A8"},
                                {QPageSize::A9, "A9"},
                                {QPageSize::B0, "B0"},
                                {QPageSize::B1, "B1"},
                                {QPageSize::B10, "B10"},
                                {QPageSize::B2, "B2"},
                                {QPageSize::B3, "B3"},
                                {QPageSize::B4, "B4"},
                                {QPageSize::B6, "B6"},
                                {QPageSize::B7, "B7"},
                                {QPageSize::B8, "B8"},
                                {QPageSize::B9, "B9"},
                                {QPageSize::C5E, "C5E"},
                                {QPageSize::Comm10E, "Comm10E"},
                                {QPageSize::DLE, "DLE"},
                                {QPageSize::Folio, "Folio"},
                                {QPageSize::Ledger, "Ledger"},
                                {QPageSize::Tabloid, "Tabloid"},
                                {QPageSize::Custom, "Custom"}};

// The paper of a pass whose list offers none.
constexpr QPageSize::PageSizeId DefaultPaper = QPageSize::A4;

// Lets the status label repaint during long work without handling clicks or keys meanwhile.
void processPendingEvents() { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); }

// An integer from 1 to 256 in the field, or 0.
int fieldValue(const QLineEdit *field)
{
    // validate may change text and needs pos; an empty field, "0" or "300" is not Acceptable, so
    // each gives 0.
    QString text = field->text();
    int pos = 0;
    if (!field->validator() || field->validator()->validate(text, pos) != QValidator::Acceptable)
        return 0;
    return text.toInt();
}

} // namespace

class PrintDialog::Impl
{
public:
    // The printer list is read once, and the printer combo's item data indexes into it.
    explicit Impl(PrintDialog *dialog)
        : owner(dialog), printer(QPrinter::ScreenResolution), printers(QPrinterInfo::availablePrinters())
    {
    }

    // ---- The gathered frames: in memory, or as files read page by page ----

    int frameCount() const { return frameFiles.isEmpty() ? int(frames.size()) : int(frameFiles.size()); }

    // File-backed frames are loaded only for the page asked for; mid and the loop bound both clip
    // at the end, and an unreadable file gives a null image that drawPage skips.
    QVector<QImage> framesAt(int first, int count) const
    {
        if (frameFiles.isEmpty())
            return frames.mid(first, count);
        QVector<QImage> page;
        for (int i = first; i < first + count && i < frameFiles.size(); ++i)
            page.append(QImage(frameFiles.at(i)));
        return page;
    }

    // Resetting frameFolder lets QTemporaryDir remove the folder and the frame files in it.
    void clearFrames()
    {
        frames.clear();
        frameFiles.clear();
        frameFolder.reset();
    }

    // ---- Options ----

    void fixUI()
    {
        // The preview fills the group box, and a status bar at the bottom holds the label that
        // print and save write to.
        preview = new QPrintPreviewWidget(owner);
        form.groupLayout->addWidget(preview);
        preview->setZoomMode(QPrintPreviewWidget::FitToWidth);
        preview->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        preview->show();
        statusLabel = new QLabel;
        statusLabel->setObjectName(QStringLiteral("printStatusLabel"));
        auto *bar = new QStatusBar;
        bar->setSizeGripEnabled(true);
        bar->addWidget(statusLabel);
        form.outerLayout->addWidget(bar);
    }

    void fillPrinterInfo()
    {
        form.printerComboBox->clear();
        for (int i = 0; i < printers.size(); ++i)
            form.printerComboBox->addItem(printers.at(i).printerName(), i);
    }

    // The first printer is selected by a direct call because the combo's signal is connected only
    // after setup. Each validator is parented to its field, and the orientation data 0 and 1 is
    // what orintationChanged reads.
    void setup()
    {
        if (form.printerComboBox->count() > 0)
            owner->printerSelectionChanged(0);
        for (QLineEdit *field : {form.copiesLineEdit, form.itemsLineEdit}) {
            field->setValidator(new QIntValidator(1, 256, field));
            field->setText(QStringLiteral("1"));
        }
        form.lblThumbsNumber->setText(QString());
        form.currentVideoScreenRadioButton->setChecked(true);
        form.orientationComboBox->addItem(PrintDialog::tr("Portrait"), 0);
        form.orientationComboBox->addItem(PrintDialog::tr("Landscape"), 1);
    }

    void updatePrintOptions()
    {
        printCurrentScreen = form.currentVideoScreenRadioButton->isChecked();
        // Clearing framesSource makes a later switch back to a frame option gather its frames
        // again.
        if (printCurrentScreen)
            framesSource = nullptr;
        // An invalid items field gives 0, which makes printable false.
        itemsPerPage = fieldValue(form.itemsLineEdit);
        updateThumbnailsOption();
        if (const int copies = fieldValue(form.copiesLineEdit))
            printer.setCopyCount(copies);
    }

    // framesSource records which option the held frames belong to, so the same option checked
    // again returns early and frames are not extracted on every preview. No media, or empty media,
    // drops all frames.
    void updateThumbnailsOption()
    {
        const ProjectSource &source = projectSource();
        const QSharedPointer<Media> media = source.media ? source.media() : QSharedPointer<Media>();
        if (!media || media->isEmpty()) {
            clearFrames();
            return;
        }
        Time start(-1);
        Time end(-1);
        bool ranged = false;
        if (form.selectedThumbnailsRadioButton->isChecked()) {
            if (framesSource == form.selectedThumbnailsRadioButton)
                return;
            // If either end of the selection is -1, ranged stays false and framesSource is left
            // unset, so the next pass tries again.
            const QPair<int, int> selection = source.selection ? source.selection() : qMakePair(-1, -1);
            if (selection.first != -1 && selection.second != -1) {
                start = Time::fromFrameUnits(selection.first);
                end = Time::fromFrameUnits(selection.second);
                ranged = true;
                framesSource = form.selectedThumbnailsRadioButton;
            }
        } else if (form.thumbnailsBeforeCurrentScreenRadioButton->isChecked()) {
            if (framesSource == form.thumbnailsBeforeCurrentScreenRadioButton)
                return;
            // Missing currentFrame callbacks count as frame 0 here and below.
            start = Time(0);
            end = Time::fromFrameUnits(source.currentFrame ? source.currentFrame() : 0);
            ranged = true;
            framesSource = form.thumbnailsBeforeCurrentScreenRadioButton;
        } else if (form.thumbnailsAfterCurrentScreenRadioButton->isChecked()) {
            if (framesSource == form.thumbnailsAfterCurrentScreenRadioButton)
                return;
            start = Time::fromFrameUnits(source.currentFrame ? source.currentFrame() : 0);
            end = media->getDuration();
            ranged = true;
            framesSource = form.thumbnailsAfterCurrentScreenRadioButton;
        }
        // Frames are cleared before gathering, so any failure below leaves nothing to print.
        clearFrames();
        if (!ranged)
            return;
        const QSharedPointer<MediaSegment> segment = media->getSegment(start, end);
        if (!segment)
            return;
        const qint64 count = segment->length.toFrameUnits(false);
        SnaphotExtractor extractor;
        // At most FramesInMemory frames are held as images; more go to files.
        if (count <= FramesInMemory) {
            frames = extractor.getFrames(segment);
            return;
        }
        const auto answer = QMessageBox::question(
            owner, PrintDialog::tr("Save to file"),
            PrintDialog::tr("You are saving more than %1 frames as image files on your machine. This process "
                            "could use significant disc space and take some time. Do you still want to go ahead?")
                .arg(FramesInMemory),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        // Declining leaves no frames but keeps framesSource set, so the same option does not ask
        // again until another one has been picked.
        if (answer != QMessageBox::Yes)
            return;
        // Made under the options' temp folder with a random suffix, else under the system's
        // default temporary location.
        frameFolder = std::make_unique<QTemporaryDir>(
            QDir(Options::instance() ? Options::instance()->getPath(TempFolder) : QDir::tempPath())
                .filePath(QStringLiteral("print-XXXXXX")));
        if (!frameFolder->isValid())
            frameFolder = std::make_unique<QTemporaryDir>();
        if (!frameFolder->isValid()) {
            qWarning() << "PrintDialog: no folder for the frames";
            frameFolder.reset();
            return;
        }
        frameFiles = extractor.getFrameFiles(segment, frameFolder->path());
    }

    // ---- The print pass ----

    bool hasCurrentScreen() const { return !curScreen.isNull() && printCurrentScreen; }

    // Something must be there to print, and both the items and copies fields must hold valid
    // numbers.
    bool printable() const
    {
        return (hasCurrentScreen() || frameCount() > 0) && itemsPerPage != 0 && fieldValue(form.copiesLineEdit) != 0;
    }

    // Options update with the labels painted meanwhile; true when there is
    // something to print.
    bool prepare()
    {
        // Each status text is painted before the next step because gathering frames can take long.
        statusLabel->setText(PrintDialog::tr("Updating..."));
        processPendingEvents();
        updatePrintOptions();
        statusLabel->setText(PrintDialog::tr("Printing..."));
        processPendingEvents();
        const bool ok = printable();
        // Shows 1 when the current screen prints, else the number of frames held.
        form.lblThumbsNumber->setText(QString::number(hasCurrentScreen() ? 1 : frameCount()));
        processPendingEvents();
        return ok;
    }

    bool print(QPrinter *target, bool showsPreview)
    {
        const bool ok = prepare();
        const QVariant paper = form.pageSizeComboBox->currentData();
        // An empty paper list gives no valid data, so A4 is used.
        target->setPageSize(QPageSize(paper.isValid() ? QPageSize::PageSizeId(paper.toInt()) : DefaultPaper));
        bool started = true;
        if (ok) {
            // A preview with nothing to print still gets one empty page so the paper shows; a real
            // print with nothing returns true with "Nothing to print.", so printClicked warns only
            // when painting could not start.
            started = printCopy(target);
        } else if (showsPreview) {
            // One empty page.
            QPainter painter;
            started = painter.begin(target);
            if (started)
                painter.end();
        }
        if (!started)
            statusLabel->setText(PrintDialog::tr("Printing could not start."));
        else if (!ok && !showsPreview)
            statusLabel->setText(PrintDialog::tr("Nothing to print."));
        else
            statusLabel->setText(QString());
        return started;
    }

    // The current screen takes the first page, frames start on a new page after it, and no page
    // follows the last. With 10 frames at 4 per page, three pages hold 4, 4 and 2.
    bool printCopy(QPrinter *target)
    {
        qDebug() << "Begin printing";
        QPainter painter;
        if (!painter.begin(target)) {
            qWarning() << "PrintDialog: cannot start printing on" << target->printerName() << target->outputFileName();
            return false;
        }
        // Pages are laid out in the page rect's device pixels, inside the margins.
        const QSize area = target->pageRect(QPrinter::DevicePixel).size().toSize();
        if (hasCurrentScreen())
            drawCurrentScreen(painter, area);
        if (frameCount() > 0) {
            if (hasCurrentScreen())
                target->newPage();
            const int pages = pageCount();
            for (int k = 0; k < pages; ++k) {
                drawPage(painter, area, framesAt(k * itemsPerPage, itemsPerPage));
                if (k + 1 < pages)
                    target->newPage();
            }
        }
        painter.end();
        qDebug() << "End printing";
        return true;
    }

    int pageCount() const
    {
        if (itemsPerPage <= 0)
            return 0;
        // Rounds up: (10 + 4 − 1) / 4 = 3.
        return (frameCount() + itemsPerPage - 1) / itemsPerPage;
    }

    void drawCurrentScreen(QPainter &painter, const QSize &area) const
    {
        // Unfitted, an image larger than the area gets negative offsets and is cropped equally on
        // both sides.
        const QImage image = form.fitToScreen->isChecked()
                                 ? curScreen.scaled(area, Qt::KeepAspectRatio, Qt::FastTransformation)
                                 : curScreen;
        painter.drawImage(QPoint((area.width() - image.width()) / 2, (area.height() - image.height()) / 2), image);
    }

    static void drawPage(QPainter &painter, const QSize &area, const QVector<QImage> &page)
    {
        // Each image is scaled into its cell keeping its aspect ratio and centred there; null
        // images leave their cell blank.
        const QVector<QRect> cells = PrintDialog::gridCells(area, int(page.size()));
        for (int i = 0; i < page.size(); ++i) {
            const QRect &cell = cells.at(i);
            const QImage scaled = page.at(i).scaled(cell.size(), Qt::KeepAspectRatio, Qt::FastTransformation);
            if (scaled.isNull())
                continue;
            painter.drawImage(QPoint(cell.x() + (cell.width() - scaled.width()) / 2,
                                     cell.y() + (cell.height() - scaled.height()) / 2),
                              scaled);
        }
    }

    // ---- PNG pages ----

    void saveToFile()
    {
        // Cancelling the file chooser returns before anything is gathered.
        const QString base = basePrintFilename();
        if (base.isEmpty())
            return;
        if (prepare())
            savePrints(base);
        statusLabel->setText(QString());
    }

    // Starts in the last-used temp path, else the temp folder. ".png" is appended unless the name
    // already ends in it, case-sensitively: "x.PNG" becomes "x.PNG.png".
    QString basePrintFilename()
    {
        Options *options = Options::instance();
        QFileDialog chooser(owner, PrintDialog::tr("Save to..."));
        chooser.setAcceptMode(QFileDialog::AcceptSave);
        chooser.setFileMode(QFileDialog::AnyFile);
        chooser.setNameFilter(PrintDialog::tr("PNG image (*.png)"));
        if (options && options->getAlwaysOnTop())
            chooser.setWindowFlags(chooser.windowFlags() | Qt::WindowStaysOnTopHint);
        if (options) {
            const QString last = options->getLastPath(TempFolder);
            chooser.setDirectory(last.isEmpty() ? options->getPath(TempFolder) : last);
        }
        QString result;
        if (chooser.exec() == QDialog::Accepted && !chooser.selectedFiles().isEmpty()) {
            result = chooser.selectedFiles().first();
            if (!result.endsWith(QLatin1String(".png")))
                result += QLatin1String(".png");
        }
        // The chooser's folder is remembered even when it was cancelled.
        if (options)
            options->setLastPath(TempFolder, chooser.directory().absolutePath());
        return result;
    }

    // Asks before replacing files; true when none exists or the user agreed.
    bool mayWrite(const QStringList &names)
    {
        QStringList existing;
        for (const QString &name : names) {
            if (QFileInfo::exists(name))
                existing << QFileInfo(name).fileName();
        }
        if (existing.isEmpty())
            return true;
        // Lists at most five names, then "...".
        const QString shown = existing.size() > 5 ? existing.mid(0, 5).join(QLatin1Char('\n')) + QStringLiteral("\n...")
                                                  : existing.join(QLatin1Char('\n'));
        return QMessageBox::question(
                   owner, PrintDialog::tr("Save to file"),
                   PrintDialog::tr("These files already exist:\n%1\nDo you want to replace them?").arg(shown),
                   QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
    }

    // The files written, in order; empty when the user declined or the
    // first write failed.
    QStringList savePrints(const QString &base)
    {
        // Files are numbered from 1 with the screen first: a current screen and three frame pages
        // give base1 to base4.
        const int first = hasCurrentScreen() ? 1 : 0;
        const int files = first + (frameCount() > 0 ? pageCount() : 0);
        QStringList names;
        for (int n = 1; n <= files; ++n)
            names << PrintDialog::incrementedFilename(base, n);
        if (!mayWrite(names))
            return {};
        // One image the size of the dialog printer's paper is reused, refilled white for each
        // page.
        QImage image(printer.paperRect(QPrinter::DevicePixel).size().toSize(), QImage::Format_ARGB32);
        QStringList written;
        // A failed write warns and stops; files already written stay, and those are what is
        // returned.
        const auto write = [&](int n) {
            if (image.save(names.at(n - 1))) {
                written << names.at(n - 1);
                return true;
            }
            QMessageBox::warning(owner, PrintDialog::tr("Save to file"),
                                 PrintDialog::tr("The page could not be written to %1.").arg(names.at(n - 1)));
            return false;
        };
        int number = 0;
        if (hasCurrentScreen()) {
            image.fill(Qt::white);
            {
                // The painter is closed at the end of the block so the image is complete before it
                // is saved.
                QPainter painter(&image);
                drawCurrentScreen(painter, image.size());
            }
            if (!write(++number))
                return written;
        }
        for (int k = 0; frameCount() > 0 && k < pageCount(); ++k) {
            image.fill(Qt::white);
            {
                QPainter painter(&image);
                drawPage(painter, image.size(), framesAt(k * itemsPerPage, itemsPerPage));
            }
            if (!write(++number))
                return written;
        }
        return written;
    }

    PrintDialog *owner;
    Ui_PrintDialog form;
    QPrinter printer;
    QPrintPreviewWidget *preview = nullptr;
    QList<QPrinterInfo> printers;
    QLabel *statusLabel = nullptr;
    // The radio button whose range the held frames came from; null while none was gathered.
    QRadioButton *framesSource = nullptr;
    QImage curScreen;
    int itemsPerPage = 0;
    QVector<QImage> frames;
    QStringList frameFiles;
    std::unique_ptr<QTemporaryDir> frameFolder;
    // Set from the current-screen radio button on each update; curScreen prints only while this is
    // true.
    bool printCurrentScreen = false;
};

PrintDialog::PrintDialog(QWidget *parent) : QDialog(parent), d(std::make_unique<Impl>(this))
{
    d->form.setupUi(this);
    d->fixUI();
    d->fillPrinterInfo();
    d->setup();

    const Ui_PrintDialog &f = d->form;
    // Connected after setup, so the dialog's initial selections call no handlers; updatePreview
    // below then paints the first preview.
    connect(f.printerComboBox, &QComboBox::currentIndexChanged, this, &PrintDialog::printerSelectionChanged);
    connect(d->preview, &QPrintPreviewWidget::paintRequested, this, &PrintDialog::printPreview);
    connect(f.printButton, &QPushButton::clicked, this, &PrintDialog::printClicked);
    connect(f.cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(f.orientationComboBox, &QComboBox::currentIndexChanged, this, &PrintDialog::orintationChanged);
    connect(f.btnPrinterProperties, &QPushButton::clicked, this, &PrintDialog::onPrinterPropertiesClicked);
    connect(f.copiesLineEdit, &QLineEdit::textChanged, this, &PrintDialog::onCopyCountChanged);
    // Each frame option refreshes the preview through printOptionsChanged.
    for (QRadioButton *button : {f.currentVideoScreenRadioButton, f.selectedThumbnailsRadioButton,
                                 f.thumbnailsBeforeCurrentScreenRadioButton, f.thumbnailsAfterCurrentScreenRadioButton})
        connect(button, &QRadioButton::toggled, this, &PrintDialog::printOptionsChanged);
    connect(f.fitToScreen, &QCheckBox::toggled, this, &PrintDialog::printOptionsChanged);
    connect(f.pageSizeComboBox, &QComboBox::currentIndexChanged, this, &PrintDialog::printOptionsChanged);
    connect(f.itemsLineEdit, &QLineEdit::textChanged, this, &PrintDialog::printOptionsChanged);

    d->preview->updatePreview();
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
}

PrintDialog::~PrintDialog() = default;

void PrintDialog::setCurScreen(QImage image)
{
    d->curScreen = image;
    // The new image shows at once in the preview.
    d->preview->updatePreview();
}

// Replaces the callbacks for every dialog, including open ones.
void PrintDialog::setProjectSource(ProjectSource source) { projectSource() = std::move(source); }

// Prints on the given printer without the preview's empty page when there is nothing to print.
bool PrintDialog::printTo(QPrinter *printer) { return d->print(printer, false); }

QVector<QRect> PrintDialog::gridCells(const QSize &area, int count)
{
    QVector<QRect> cells;
    if (count <= 0)
        return cells;
    const int W = area.width();
    const int H = area.height();
    const int columns = std::max(1, int(std::sqrt(double(count))));
    const int rows = (count + columns - 1) / columns;
    int w = W / columns;
    if (columns > 1)
        w = int(w / 1.05);
    int h = H / rows;
    if (rows > 1)
        h = int(h / 1.05);
    const int sx = w + (W - columns * w) / (columns > 1 ? columns - 1 : 1);
    const int sy = h + (H - rows * h) / (rows > 1 ? rows - 1 : 1);
    for (int i = 0; i < count; ++i)
        cells.append(QRect((i % columns) * sx, (i / columns) * sy, w, h));
    return cells;
}

// Empty for an id the table does not name, which keeps that size out of the list.
QString PrintDialog::paperName(QPageSize::PageSizeId id)
{
    for (const PaperName &paper : PaperNames) {
        if (paper.id == id)
            return QLatin1String(paper.name);
    }
    return QString();
}

// Keeps the printer's order and drops unnamed and repeated ids.
QList<QPair<QString, QPageSize::PageSizeId>> PrintDialog::paperChoices(const QList<QPageSize> &sizes)
{
    QList<QPair<QString, QPageSize::PageSizeId>> choices;
    QList<QPageSize::PageSizeId> seen;
    for (const QPageSize &size : sizes) {
        const QPageSize::PageSizeId id = size.id();
        const QString name = paperName(id);
        if (name.isEmpty() || seen.contains(id))
            continue;
        seen << id;
        choices.append({name, id});
    }
    return choices;
}

// The number goes before the last suffix: "/tmp/a.b.png" with 2 becomes "/tmp/a.b2.png".
QString PrintDialog::incrementedFilename(const QString &baseName, int number)
{
    const QFileInfo info(baseName);
    return info.absolutePath() + QDir::separator() + info.completeBaseName() + QString::number(number) +
           QLatin1Char('.') + info.suffix();
}

void PrintDialog::printerSelectionChanged(int printerIndex)
{
    // A cleared combo reports -1, and that is ignored here.
    if (printerIndex < 0 || printerIndex >= d->printers.size())
        return;
    const QPrinterInfo &info = d->printers.at(printerIndex);
    d->printer.setPrinterName(info.printerName());
    QComboBox *papers = d->form.pageSizeComboBox;
    papers->clear();
    for (const auto &[name, id] : paperChoices(info.supportedPageSizes()))
        papers->addItem(name, int(id));
    if (papers->count() > 0)
        papers->setCurrentIndex(0);
}

void PrintDialog::printOptionsChanged()
{
    // Of two radio buttons toggled together, the one now checked refreshes.
    if (auto *button = qobject_cast<QRadioButton *>(sender()); button && !button->isChecked())
        return;
    d->preview->updatePreview();
}

void PrintDialog::printPreview(QPrinter *printer)
{
    // The preview prints on its own QPrinter, so it takes the dialog printer's orientation here.
    printer->setPageOrientation(d->printer.pageLayout().orientation());
    d->print(printer, true);
}

void PrintDialog::orintationChanged(int orientationIndex)
{
    const int value = d->form.orientationComboBox->itemData(orientationIndex).toInt();
    d->printer.setPageOrientation(value == 1 ? QPageLayout::Landscape : QPageLayout::Portrait);
    d->preview->updatePreview();
}

void PrintDialog::onPrinterPropertiesClicked()
{
    // The system dialog edits the dialog's printer directly; afterwards its copy count and
    // orientation are written back into the fields, and the orientation combo then calls
    // orintationChanged.
    QPrintDialog properties(&d->printer, this);
    properties.exec();
    d->form.copiesLineEdit->setText(QString::number(d->printer.copyCount()));
    d->form.orientationComboBox->setCurrentIndex(d->printer.pageLayout().orientation() == QPageLayout::Landscape ? 1
                                                                                                                 : 0);
}

void PrintDialog::onCopyCountChanged()
{
    if (const int copies = fieldValue(d->form.copiesLineEdit))
        d->printer.setCopyCount(copies);
}

void PrintDialog::printClicked()
{
    // Saving to files works without any installed printer.
    if (d->form.chBoxPrintToFile->isChecked()) {
        d->saveToFile();
        return;
    }
    if (d->printers.isEmpty()) {
        QMessageBox::information(this, tr("Print"), tr("There is no printer installed."));
        return;
    }
    if (!d->print(&d->printer, false))
        QMessageBox::warning(this, tr("Print"), tr("Printing on %1 could not start.").arg(d->printer.printerName()));
}

} // namespace TW
