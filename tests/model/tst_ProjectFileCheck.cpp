// Files chosen to open that do not begin as a project: which of them were
// meant as one (and are refused with what is wrong with them) and which
// are left to ffmpeg as media.
#include "model/ProjectFileCheck.h"

#include <QtTest>

using namespace TW;

class ProjectFileCheckTest : public QObject
{
    Q_OBJECT

private slots:
    void reasons_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("start");
        QTest::addColumn<bool>("whole");
        QTest::addColumn<QString>("reason"); // a part of the reason; empty: left to ffmpeg

        // This is a minimal readable project. The rows below reuse it in UTF-16, after a
        // declaration, after a mark, after blank space and after a comment, so that each one
        // differs from a valid project in one way only.
        const QByteArray project = "<tarnwell_project version=\"2\"><media/><options/></tarnwell_project>\n";
        // Each UTF-16 code unit of the text is written as two bytes, low byte first when
        // littleEndian is set. The two-byte byte order mark for that order is optionally placed in
        // front.
        auto utf16 = [](const QString &text, bool littleEndian, bool bom) {
            QByteArray bytes;
            if (bom)
                bytes += littleEndian ? QByteArray("\xFF\xFE") : QByteArray("\xFE\xFF");
            for (const QChar c : text) {
                const char low = char(c.unicode() & 0xFF), high = char(c.unicode() >> 8);
                bytes.append(littleEndian ? low : high).append(littleEndian ? high : low);
            }
            return bytes;
        };
        // These entities nest: lol2 holds ten lol and lol3 holds nine lol2, so the root's one
        // reference stands for 90 copies. The check refuses the file because of the declarations
        // themselves.
        const QByteArray laughs = "<?xml version=\"1.0\"?>\n<!DOCTYPE lolz [\n <!ENTITY lol \"lol\">\n"
                                  " <!ENTITY lol2 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">\n"
                                  " <!ENTITY lol3 \"&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;\">\n]>\n"
                                  "<lolz>&lol3;</lolz>\n";
        // This declares an entity that names a file outside the document. It is reported even
        // under a .mp4 name, as a row below shows.
        const QByteArray external = "<!DOCTYPE tarnwell_project [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>\n"
                                    "<tarnwell_project version=\"2\">&x;</tarnwell_project>\n";

        // When the content shows no sign of a project, the extension decides. An empty .twp is
        // reported, while an empty .mp4 is left to ffmpeg.
        QTest::newRow("empty project") << "a.twp" << QByteArray() << true << "it is empty";
        QTest::newRow("empty, named .mp4") << "a.mp4" << QByteArray() << true << "";
        // The NUL is at zero-based index 2 of "AB\0CD", and that is the position the message
        // gives.
        QTest::newRow("binary bytes") << "a.twp" << QByteArray("AB\0CD", 5) << true
                                      << "it is not text: it holds binary bytes (the first at byte 2)";
        QTest::newRow("binary bytes, named .mp4") << "a.mp4" << QByteArray("AB\0CD", 5) << true << "";
        // The byte \xE9 sits at zero-based index 45. The declaration takes 21 characters,
        // "<tarnwell_project" takes 17 more (38), then a space (39), n=" (42) and "caf" (45).
        QTest::newRow("Latin-1 text") << "a.twp"
                                      << QByteArray("<?xml version=\"1.0\"?><tarnwell_project n=\"caf\xE9\"/>") << true
                                      << "it is not UTF-8 text: byte 45 is no part";
        // Here whole is false, so the trailing \xC3 may be a character cut off by the read limit
        // and is not reported as bad UTF-8. The check goes on and reports the root element <x>.
        QTest::newRow("UTF-8 cut inside a character")
            << "a.twp" << QByteArray("<x n=\"a\">\xC3") << false << "its root element is <x>";
        QTest::newRow("UTF-16 with its mark") << "a.twp" << utf16(project, true, true) << true << "UTF-16";
        // With no byte order mark, the UTF-16 encoding is still recognised from the bytes. The
        // file is reported even though its name is .xml.
        QTest::newRow("UTF-16 big-endian, no mark")
            << "a.xml" << utf16(project, false, false) << true << "it is UTF-16 text, where a project is UTF-8";
        // A UTF-16 project is reported under a .mp4 name too, so the content wins over the
        // extension here.
        QTest::newRow("UTF-16 project named .mp4") << "a.mp4" << utf16(project, true, true) << true << "UTF-16";
        QTest::newRow("entity expansion")
            << "a.twp" << laughs << true << "it declares entities in a document type (DTD), which a project never";
        // Entity declarations are reported whatever the name. A plain DOCTYPE with no entities, as
        // in the web page row, is left to ffmpeg under .mp4.
        QTest::newRow("entity expansion, named .xhtml") << "a.xhtml" << laughs << true << "declares entities";
        QTest::newRow("external entity, named .mp4") << "a.mp4" << external << true << "declares entities";
        QTest::newRow("document type") << "a.twp"
                                       << QByteArray("<!DOCTYPE tarnwell_project>\n<tarnwell_project version=\"2\"/>")
                                       << true << "it declares a document type (DTD), which a project never holds";
        QTest::newRow("web page named .mp4")
            << "a.mp4" << QByteArray("<!DOCTYPE html>\n<html><body>Not found</body></html>") << true << "";
        // The root element's name must match exactly. Both a different name and the right name in
        // capitals are reported.
        QTest::newRow("other root") << "a.twp" << QByteArray("<project version=\"2\"/>") << true
                                    << "its root element is <project>, where a project's is <tarnwell_project>";
        QTest::newRow("root in capitals") << "a.twp" << QByteArray("<Tarnwell_Project version=\"2\"/>") << true
                                          << "its root element is <Tarnwell_Project>";
        // Well-formed XML with a foreign root under a media name is left to ffmpeg.
        QTest::newRow("picture named .svg")
            << "a.svg" << QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\"/>") << true << "";
        // A file named .mp4 is still reported when its content is a project after an XML
        // declaration. Only the declaration in front keeps it from opening.
        QTest::newRow("XML declaration first, named .mp4")
            << "a.mp4"
            << "<?xml version=\"1.0\"?>\n" + project << true
            << "it begins with an XML declaration, where a project begins with its <tarnwell_project> element";
        QTest::newRow("byte order mark first")
            << "a.twp"
            << "\xEF\xBB\xBF" + project << true << "it begins with a byte order mark";
        QTest::newRow("blank first") << "a.twp"
                                     << "\n " + project << true << "it begins with blank space";
        QTest::newRow("comment first") << "a.twp"
                                       << "<!-- saved -->" + project << true << "it begins with a comment";
        QTest::newRow("not well-formed") << "a.twp" << QByteArray("<?xml version=\"1.0\"?>\n\n<a <b>") << true
                                         << "it is not well-formed XML: ";
        QTest::newRow("plain text") << "a.twp" << QByteArray("just some words\n") << true
                                    << "it is plain text, not XML";
        QTest::newRow("plain text, named .mp4") << "a.mp4" << QByteArray("just some words\n") << true << "";
        // Here whole is true, so a start tag cut short is reported as ending before the element is
        // complete.
        QTest::newRow("cut before the first element ends")
            << "a.twp" << QByteArray("<tarnwell_pr") << true << "it ends before its first element is complete";
        // The comment opens and is never closed within the 1004 bytes given. With whole false, no
        // element can be found in those first bytes.
        QTest::newRow("no element in the first bytes")
            << "a.twp"
            << "<!--" + QByteArray(1000, 'x') << false << "its first element does not come within";
    }
    void reasons()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, start);
        QFETCH(bool, whole);
        QFETCH(QString, reason);
        // An empty result means the file is left to ffmpeg as media. Any other result is the
        // reason the file was refused as a project.
        const QString said = ProjectFileCheck::whyNotProject(name, start, whole);
        // The expected reason is only a part of the message, so the match uses contains(). The
        // full message is printed on failure.
        if (reason.isEmpty())
            QVERIFY2(said.isEmpty(), qPrintable(said));
        else
            QVERIFY2(said.contains(reason), qPrintable(said));
    }

    // The line of an XML error is the file's.
    void errorLine()
    {
        const QString said = ProjectFileCheck::whyNotProject("a.twp", "<?xml version=\"1.0\"?>\n\n<a <b>", true);
        QVERIFY2(said.endsWith("(line 3)"), qPrintable(said));
    }
};

QTEST_GUILESS_MAIN(ProjectFileCheckTest)
#include "tst_ProjectFileCheck.moc"
