// The installed layout: the program and its private library, its launcher
// entry with the media and project MIME types, the AppStream description,
// the manual page and the icons, as `cmake --install` lays them out; the
// desktop entry and the description pass the freedesktop checkers where
// they are installed.
#include "TestEnv.h"

#include <QDir>
#include <QDirIterator>
#include <QDomDocument>
#include <QFile>
#include <QImageReader>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

// A test without a graphical application that installs the build into a temporary staging folder
// once, then checks the files there: their places, their contents and what the freedesktop
// checkers say of them.
class tst_Install : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void layout();
    void desktopMetadata();
    void validators_data();
    void validators();

private:
    // The staging folder passed as DESTDIR. QTemporaryDir removes it, with everything installed
    // into it, when the test object is destroyed.
    QTemporaryDir m_stage;
    // The staged /usr prefix. It is set only after the install has succeeded; the other tests read
    // every path from it.
    QString m_root;
};

void tst_Install::initTestCase()
{
    // The build folder is the parent of the test binaries' folder. For example, "<build>/bin/.."
    // resolves to "<build>".
    const QString build = QDir(TW::test::binDir() + QStringLiteral("/..")).absolutePath();
    // Without the install script that CMake generates there is nothing to install, so the whole
    // test case is skipped rather than failed.
    if (!QFile::exists(build + QStringLiteral("/cmake_install.cmake")))
        QSKIP("no install script in this build folder");
    QProcess cmake;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With DESTDIR set, `cmake --install` puts the staging path in front of the /usr prefix. Files
    // land under "<stage>/usr" and the real system is left alone.
    env.insert(QStringLiteral("DESTDIR"), m_stage.path());
    cmake.setProcessEnvironment(env);
    cmake.start(QStringLiteral("cmake"),
                {QStringLiteral("--install"), build, QStringLiteral("--prefix"), QStringLiteral("/usr")});
    // This returns false both when two minutes pass and when cmake cannot be started, for example
    // when it is not on PATH. Either way the test fails.
    QVERIFY(cmake.waitForFinished(120000));
    QVERIFY2(cmake.exitCode() == 0, cmake.readAllStandardError().constData());
    // This matches the `--prefix /usr` passed to cmake above.
    m_root = m_stage.path() + QStringLiteral("/usr");
}

void tst_Install::layout()
{
    const QString &root = m_root;
    QVERIFY(QFileInfo(root + QStringLiteral("/bin/tarnwell")).isExecutable());
    // The program's one library, in a private folder that the program's run
    // path names relative to itself: the staged program starts and answers.
    const QStringList libs = QDir(root).entryList({QStringLiteral("lib*")}, QDir::Dirs | QDir::NoDotAndDotDot);
    // Paths here are relative to the staged root: mid(root.size() + 1) drops the root and its
    // slash, leaving for example "lib/<folder>/libtarnwell.so".
    QStringList found;
    // The pattern "lib*" covers "lib", "lib64" and similar. The iterator also descends into
    // subfolders, such as a multiarch folder.
    for (const QString &lib : libs) {
        QDirIterator it(root + QLatin1Char('/') + lib, {QStringLiteral("libtarnwell.so*")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            found << it.next().mid(root.size() + 1);
    }
    QVERIFY2(!found.isEmpty(), "libtarnwell is not installed");
    // Every library file found must sit in the program's own folder; a copy placed directly in a
    // lib folder fails here.
    for (const QString &lib : found)
        QVERIFY2(lib.contains(QLatin1String("/tarnwell/")), qPrintable(lib));
    QProcess version;
    QProcessEnvironment clean = QProcessEnvironment::systemEnvironment();
    // Without LD_LIBRARY_PATH, the staged program can only find its library through its run path,
    // so the version check below also proves that run path is right.
    clean.remove(QStringLiteral("LD_LIBRARY_PATH"));
    version.setProcessEnvironment(clean);
    version.start(root + QStringLiteral("/bin/tarnwell"), {QStringLiteral("--version")});
    QVERIFY(version.waitForFinished(60000));
    QVERIFY2(version.exitCode() == 0, version.readAllStandardError().constData());
    // TW_VERSION is joined to the literal at compile time. The output must be exactly the name, a
    // space, the version and one newline.
    QCOMPARE(QString::fromUtf8(version.readAllStandardOutput()), QStringLiteral("Tarnwell " TW_VERSION "\n"));

    // The scripts the program starts, where it looks for them when installed.
    for (const char *script : {"exportFragment.sh", "run", "update.sh"})
        QVERIFY2(QFileInfo(root + QStringLiteral("/libexec/tarnwell/") + QLatin1String(script)).isExecutable(), script);

    // Desktop entries are key=value lines; ';' separates list items there.
    QFile entry(root + QStringLiteral("/share/applications/tarnwell.desktop"));
    // Text mode turns "\r\n" into "\n" before the split below.
    QVERIFY(entry.open(QIODevice::ReadOnly | QIODevice::Text));
    const QStringList lines = QString::fromUtf8(entry.readAll()).split(QLatin1Char('\n'));
    QCOMPARE(lines.first(), QStringLiteral("[Desktop Entry]"));
    QHash<QString, QString> desktop;
    for (const QString &line : lines) {
        // A result of -1 (no '=') or 0 (a leading '=') is skipped, so group headers and blank
        // lines are ignored. If a key appears twice, the later value replaces the earlier one.
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq > 0)
            desktop.insert(line.left(eq), line.mid(eq + 1));
    }
    QCOMPARE(desktop.value(QStringLiteral("Type")), QStringLiteral("Application"));
    QCOMPARE(desktop.value(QStringLiteral("Exec")), QStringLiteral("tarnwell %f"));
    QCOMPARE(desktop.value(QStringLiteral("Icon")), QStringLiteral("tarnwell"));
    // A trailing ';' yields an empty last item, which does not affect contains().
    QVERIFY(desktop.value(QStringLiteral("MimeType"))
                .split(QLatin1Char(';'))
                .contains(QStringLiteral("application/x-tarnwell-project")));
    QVERIFY(QFile::exists(root + QStringLiteral("/share/icons/hicolor/scalable/apps/tarnwell.svg")));
    QVERIFY(QFile::exists(
        root + QStringLiteral("/share/icons/hicolor/scalable/mimetypes/application-x-tarnwell-project.svg")));

    QFile mime(root + QStringLiteral("/share/mime/packages/tarnwell-project.xml"));
    QVERIFY(mime.open(QIODevice::ReadOnly));
    QDomDocument doc;
    // setContent fails on malformed XML, and so does the test.
    QVERIFY(doc.setContent(&mime));
    const QDomElement type = doc.documentElement().firstChildElement(QStringLiteral("mime-type"));
    QCOMPARE(type.attribute(QStringLiteral("type")), QStringLiteral("application/x-tarnwell-project"));
    QCOMPARE(type.firstChildElement(QStringLiteral("glob")).attribute(QStringLiteral("pattern")),
             QStringLiteral("*.twp"));
    QStringList magic;
    // Only the match children of the first magic element are read, in document order. QCOMPARE
    // therefore needs exactly these two values, in this order.
    for (QDomElement m = type.firstChildElement(QStringLiteral("magic")).firstChildElement(QStringLiteral("match"));
         !m.isNull(); m = m.nextSiblingElement(QStringLiteral("match")))
        magic << m.attribute(QStringLiteral("value"));
    QCOMPARE(magic, (QStringList{"<tarnwell_project", "[Tarnwell Project]"}));
}

void tst_Install::desktopMetadata()
{
    const QString &root = m_root;
    QFile entry(root + QStringLiteral("/share/applications/tarnwell.desktop"));
    QVERIFY(entry.open(QIODevice::ReadOnly | QIODevice::Text));
    QStringList types;
    for (const QString &line : QString::fromUtf8(entry.readAll()).split(QLatin1Char('\n'))) {
        // mid(9) drops the nine characters of "MimeType=", and SkipEmptyParts drops the empty item
        // after a trailing ';'. If no such line exists the list stays empty and each check below
        // fails.
        if (line.startsWith(QLatin1String("MimeType=")))
            types = line.mid(9).split(QLatin1Char(';'), Qt::SkipEmptyParts);
    }
    // Audio files play as well as videos.
    for (const char *type : {"audio/mpeg", "audio/flac", "audio/ogg", "audio/mp4", "audio/x-wav", "video/webm",
                             "video/mp4", "video/x-matroska", "application/x-tarnwell-project"})
        QVERIFY2(types.contains(QLatin1String(type)), type);

    QFile info(root + QStringLiteral("/share/metainfo/com.orvane.tarnwell.metainfo.xml"));
    QVERIFY(info.open(QIODevice::ReadOnly));
    QDomDocument doc;
    QVERIFY(doc.setContent(&info));
    const QDomElement component = doc.documentElement();
    QCOMPARE(component.attribute(QStringLiteral("type")), QStringLiteral("desktop-application"));
    QCOMPARE(component.firstChildElement(QStringLiteral("launchable")).text(), QStringLiteral("tarnwell.desktop"));
    QCOMPARE(component.firstChildElement(QStringLiteral("provides")).firstChildElement(QStringLiteral("binary")).text(),
             QStringLiteral("tarnwell"));

    QVERIFY(QFile::exists(root + QStringLiteral("/share/man/man1/tarnwell.1")));
    // The fixed sizes of the icon theme, each a PNG drawn at its size.
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QString png = root + QStringLiteral("/share/icons/hicolor/%1x%1/apps/tarnwell.png").arg(size);
        QImageReader reader(png);
        // For a missing file the reader reports an empty format, so a missing size fails this
        // check too.
        QCOMPARE(reader.format(), QByteArray("png"));
        // The size comes from the PNG header. A 16 entry, for example, must hold a 16×16 image,
        // not a scaled copy of a larger one.
        QCOMPARE(reader.size(), QSize(size, size));
    }
}

// Each row gives a checker, its extra arguments and the installed file's path relative to the
// staged root.
void tst_Install::validators_data()
{
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("file");
    QTest::newRow("desktop entry") << "desktop-file-validate" << QStringList{}
                                   << "/share/applications/tarnwell.desktop";
    QTest::newRow("AppStream description") << "appstreamcli" << QStringList{"validate", "--no-net", "--pedantic"}
                                           << "/share/metainfo/com.orvane.tarnwell.metainfo.xml";
}

void tst_Install::validators()
{
    QFETCH(QString, tool);
    QFETCH(QStringList, args);
    QFETCH(QString, file);
    // The checker is looked up on PATH; when it is absent, only that row is skipped.
    const QString program = QStandardPaths::findExecutable(tool);
    if (program.isEmpty())
        QSKIP(qPrintable(tool + QStringLiteral(" is not installed (scripts/test installs it)")));
    QProcess check;
    // The file is appended as the last argument. args is this row's own copy, so the table is not
    // changed.
    check.start(program, args << m_root + file);
    QVERIFY(check.waitForFinished(60000));
    // Both conditions are required, because the exit code means nothing after a crash. The
    // checker's stdout and stderr together form the failure message.
    QVERIFY2(check.exitStatus() == QProcess::NormalExit && check.exitCode() == 0,
             qPrintable(QString::fromUtf8(check.readAllStandardOutput() + check.readAllStandardError())));
}

QTEST_GUILESS_MAIN(tst_Install)
#include "tst_Install.moc"
