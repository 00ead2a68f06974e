// A project's file written on a thread of its own: a write held by its file
// system (a mount that stopped answering, here a permission watch on the
// opens in the project's folder) does not hold the end of its owner, and
// the file stays the old one, whole, with nothing left beside it once the
// file system answers again; and writes of one file follow each other, so
// that the newer text is the one that stays.
#include "KernelHeldFile.h"
#include "TestEnv.h"

#include "core/OptionsHolder.h"
#include "io/ProjectWrite.h"
#include "model/Media.h"
#include "model/ProjectWriter.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using TW::Media;
using TW::OptionsHolder;
using TW::ProjectWrite;
using TW::ProjectWriter;
using TW::test::KernelHeldFile;

namespace {

// The text of an empty project at path with the tempo given: each write's
// own.
std::shared_ptr<const ProjectWriter::Snapshot> projectAt(const QString &path, float tempo)
{
    OptionsHolder options(QDir::tempPath());
    options.setProjectTempo(tempo);
    return ProjectWriter::snapshot(Media(), options, path);
}

QByteArray textOf(const ProjectWriter::Snapshot &snapshot)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QString error;
    return ProjectWriter::write(snapshot, buffer, error) ? buffer.data() : QByteArray();
}

} // namespace

class tst_ProjectWrite : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void heldWriteDoesNotHoldItsEnd_data();
    void heldWriteDoesNotHoldItsEnd();
    void writesOfOneFileFollowEachOther();

private:
    QString folder(const QString &name) const;

    QTemporaryDir m_dir;
};

void tst_ProjectWrite::initTestCase()
{
    TW::test::isolateHome();
    QVERIFY(m_dir.isValid());
}

QString tst_ProjectWrite::folder(const QString &name) const
{
    const QString path = m_dir.filePath(name);
    QDir().mkpath(path);
    return path;
}

void tst_ProjectWrite::heldWriteDoesNotHoldItsEnd_data()
{
    QTest::addColumn<bool>("letGo");
    QTest::newRow("destroyed") << false;
    QTest::newRow("let go, its owner destroyed") << true;
}

// The write's file is held in its open: the end returns, the write goes on
// being held, and once the file system answers it gives its file up.
void tst_ProjectWrite::heldWriteDoesNotHoldItsEnd()
{
    QFETCH(bool, letGo);
    const QString dir = folder(QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_'));
    const QString project = dir + "/take.twp";
    const QByteArray old = "the project as it was";
    QVERIFY(!TW::test::writeFile(project, old).isEmpty());

    auto held = std::make_unique<KernelHeldFile>(dir, KernelHeldFile::OpenInFolder);
    if (!held->isValid())
        QSKIP(qPrintable(held->problem()));
    auto *write = new ProjectWrite(projectAt(project, 70.0f), project);
    QSignalSpy finished(write, &ProjectWrite::finished);
    write->start();
    qint64 pid = 0;
    QVERIFY2(held->waitForHeld(60000, &pid), "the write never reached its file");
    QCOMPARE(pid, QCoreApplication::applicationPid());

    // Waited for a bounded time, then left to the process (a wait without
    // a limit never returns here).
    QElapsedTimer took;
    took.start();
    if (letGo) {
        auto *owner = new QObject;
        write->letGo(owner);
        QVERIFY(ProjectWrite::isWriting(project));
        delete owner;
    } else {
        delete write;
    }
    qInfo("The end returned after %lld ms", took.elapsed());
    QVERIFY(ProjectWrite::isWriting(project));

    // The file system answers: the write, given up, removes its file.
    held.reset();
    QTRY_VERIFY_WITH_TIMEOUT(!ProjectWrite::isWriting(project), 60000);
    QCOMPARE(TW::test::readFile(project), old);
    QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{"take.twp"});
    QCOMPARE(finished.count(), 0);
}

// A second write of the file while the first is held waits for it, and one
// given up meanwhile ends at once, though the first is still held:
// once the file system answers, the first ends, then the second, whose
// text is the file's.
void tst_ProjectWrite::writesOfOneFileFollowEachOther()
{
    const QString dir = folder("following");
    const QString project = dir + "/take.twp";
    QVERIFY(!TW::test::writeFile(project, "the project as it was").isEmpty());
    auto held = std::make_unique<KernelHeldFile>(dir, KernelHeldFile::OpenInFolder);
    if (!held->isValid())
        QSKIP(qPrintable(held->problem()));

    QStringList ended;
    ProjectWrite first(projectAt(project, 70.0f), project);
    ProjectWrite second(projectAt(project, 80.0f), project);
    connect(&first, &ProjectWrite::finished, this, [&](bool written) { ended << QString("first %1").arg(written); });
    connect(&second, &ProjectWrite::finished, this, [&](bool written) { ended << QString("second %1").arg(written); });
    first.start();
    QVERIFY2(held->waitForHeld(60000), "the write never reached its file");
    second.start();
    ProjectWrite givenUp(projectAt(project, 90.0f), project);
    QSignalSpy givenUpEnded(&givenUp, &ProjectWrite::finished);
    givenUp.start();
    givenUp.stop();
    QTRY_VERIFY_WITH_TIMEOUT(!givenUp.isRunning(), 10000);
    QVERIFY(second.isRunning());

    held.reset();
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 2, 60000);
    QCOMPARE(ended, (QStringList{"first 1", "second 1"}));
    const QByteArray newer = textOf(*projectAt(project, 80.0f));
    QVERIFY(!newer.isEmpty() && newer != textOf(*projectAt(project, 70.0f)));
    QCOMPARE(TW::test::readFile(project), newer);
    QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{"take.twp"});
    QCOMPARE(givenUpEnded.count(), 0);
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    tst_ProjectWrite tc;
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_ProjectWrite.moc"
