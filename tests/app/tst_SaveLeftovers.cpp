// What interrupted saves left beside a project, looked for on a thread of
// its own: nothing is taken for a leftover while a save of the project runs
// (its own file may be among them), and a look held by the file system (a
// mount that stopped answering, here a permission watch on the leftover)
// does not hold the end of its owner.
#include "KernelHeldFile.h"
#include "TestEnv.h"

#include "app/SaveLeftovers.h"
#include "core/OptionsHolder.h"
#include "io/ProjectWrite.h"
#include "model/Media.h"
#include "model/ProjectWriter.h"

#include <QCoreApplication>
#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using TW::ProjectWrite;
using TW::SaveLeftovers;
using TW::test::KernelHeldFile;

namespace {

const QByteArray ProjectText = "<tarnwell_project version=\"2\">\n</tarnwell_project>\n";

QStringList filesIn(const QString &dir) { return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System); }

} // namespace

class tst_SaveLeftovers : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void nothingGoesWhileASaveOfTheProjectRuns();
    void heldLookDoesNotHoldItsEnd();

private:
    QString folder(const QString &name) const;

    QTemporaryDir m_dir;
};

void tst_SaveLeftovers::initTestCase()
{
    TW::test::isolateHome();
    QVERIFY(m_dir.isValid());
}

QString tst_SaveLeftovers::folder(const QString &name) const
{
    const QString path = m_dir.filePath(name);
    QDir().mkpath(path);
    return path;
}

// The save is held in its open, the leftover is a whole project's text: it
// stays while the save runs and goes with the next look after it.
void tst_SaveLeftovers::nothingGoesWhileASaveOfTheProjectRuns()
{
    const QString dir = folder("saving");
    const QString project = dir + "/take.twp";
    QVERIFY(!TW::test::writeFile(project, ProjectText).isEmpty());
    QVERIFY(!TW::test::writeFile(dir + "/take.twp.Ab12Cd", ProjectText).isEmpty());
    auto held = std::make_unique<KernelHeldFile>(dir, KernelHeldFile::OpenInFolder);
    if (!held->isValid())
        QSKIP(qPrintable(held->problem()));
    TW::OptionsHolder options(QDir::tempPath());
    ProjectWrite write(TW::ProjectWriter::snapshot(TW::Media(), options, project), project);
    QSignalSpy finished(&write, &ProjectWrite::finished);
    write.start();
    QVERIFY2(held->waitForHeld(60000), "the save never reached its file");

    QCOMPARE(SaveLeftovers::removeNow(project), QStringList());
    QVERIFY(filesIn(dir).contains("take.twp.Ab12Cd"));

    held.reset();
    QVERIFY(finished.wait(60000));
    QCOMPARE(finished.first().first().toBool(), true);
    QCOMPARE(SaveLeftovers::removeNow(project), QStringList{dir + "/take.twp.Ab12Cd"});
    QCOMPARE(filesIn(dir), QStringList{"take.twp"});
}

// The leftover's read is held: the owner's end returns; once the file
// system answers, the look left to the process ends what it began.
void tst_SaveLeftovers::heldLookDoesNotHoldItsEnd()
{
    const QString dir = folder("held");
    const QString project = dir + "/take.twp";
    const QString leftover = dir + "/take.twp.Ab12Cd";
    QVERIFY(!TW::test::writeFile(project, ProjectText).isEmpty());
    QVERIFY(!TW::test::writeFile(leftover, ProjectText).isEmpty());
    auto held = std::make_unique<KernelHeldFile>(leftover, KernelHeldFile::Read);
    if (!held->isValid())
        QSKIP(qPrintable(held->problem()));
    auto leftovers = std::make_unique<SaveLeftovers>();
    QSignalSpy removed(leftovers.get(), &SaveLeftovers::removed);
    leftovers->removeBeside(project);
    QVERIFY(leftovers->isBusy());
    QVERIFY2(held->waitForHeld(60000), "the look never reached the leftover");

    // Waited for a bounded time, then left to the process (a wait without
    // a limit never returns here).
    leftovers.reset();
    QCOMPARE(removed.count(), 0);
    held.reset();
    QTRY_COMPARE_WITH_TIMEOUT(filesIn(dir), QStringList{"take.twp"}, 60000);
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    tst_SaveLeftovers tc;
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_SaveLeftovers.moc"
