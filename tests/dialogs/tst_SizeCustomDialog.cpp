// The custom size dialog: what OK accepts (0 and odd sides among them), the
// complaints for missing sides and for sides a project could not hold, and
// what the fields let in.
#include "dialogs/SizeCustomDialog.h"

#include "core/OptionsHolder.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolTip>

using TW::SizeCustomDialog;

class SizeCustomDialogTest : public QObject
{
    Q_OBJECT

private:
    // Looks the field up by its object name; findChild gives null if the dialog has no child
    // called "width", and the calls below would then dereference that null.
    static QLineEdit *width(SizeCustomDialog &d) { return d.findChild<QLineEdit *>("width"); }
    static QLineEdit *height(SizeCustomDialog &d) { return d.findChild<QLineEdit *>("height"); }
    // Clicks every push button whose text is exactly "OK"; a button labelled any other way is
    // never clicked, and then the dialog stays neither accepted nor complaining.
    static void pressOk(SizeCustomDialog &d)
    {
        for (QPushButton *b : d.findChildren<QPushButton *>()) {
            if (b->text() == QLatin1String("OK"))
                b->click();
        }
    }

private slots:
    void okChecksBothSides_data()
    {
        QTest::addColumn<QString>("w");
        QTest::addColumn<QString>("h");
        // A row whose complaint is empty expects the dialog to be accepted; otherwise that exact
        // tooltip text is expected.
        QTest::addColumn<QString>("complaint"); // empty: accepted
        const QString width = QStringLiteral("Please enter 0 or a width from 16 to 16384.");
        const QString height = QStringLiteral("Please enter 0 or a height from 16 to 16384.");
        QTest::newRow("both empty") << ""
                                    << ""
                                    << "Please enter width.";
        QTest::newRow("no height") << "640"
                                   << ""
                                   << "Please enter height.";
        QTest::newRow("a size") << "1024"
                                << "576"
                                << "";
        // The exporter rounds to even sides; 0 leaves the side to the source.
        QTest::newRow("odd sides") << "641"
                                   << "481"
                                   << "";
        QTest::newRow("zero width") << "0"
                                    << "576"
                                    << "";
        QTest::newRow("both zero") << "0"
                                   << "0"
                                   << "";
        // QString::toInt("+") fails and returns 0, so this row expects getSize() to give QSize(0,
        // 576), the same as a typed 0.
        QTest::newRow("plus sign only, as 0") << "+"
                                              << "576"
                                              << "";
        QTest::newRow("smallest and largest a project holds") << "16"
                                                              << "16384"
                                                              << "";
        // A project saved with these would not open again.
        QTest::newRow("width 1") << "1"
                                 << "480" << width;
        QTest::newRow("height 15") << "640"
                                   << "15" << height;
        QTest::newRow("width past the largest") << "16385"
                                                << "480" << width;
        // 2147483647 is the largest int, so toInt still parses it and the height refusal comes
        // from the range check, not from a parse failure.
        QTest::newRow("the largest number the field takes") << "640"
                                                            << "2147483647" << height;
        // Both sides are out of range here, yet only the width complaint is expected, so the width
        // has to be checked before the height.
        QTest::newRow("width checked first") << "8"
                                             << "99999" << width;
    }
    void okChecksBothSides()
    {
        QFETCH(QString, w);
        QFETCH(QString, h);
        QFETCH(QString, complaint);
        SizeCustomDialog dialog;
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Custom size"));
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        width(dialog)->setText(w);
        height(dialog)->setText(h);
        // Hides any tooltip left over from an earlier row, so the text compared below can only
        // come from this press of OK.
        QToolTip::hideText();
        pressOk(dialog);
        if (complaint.isEmpty()) {
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
            // For example, "641" and "481" give QSize(641, 481): odd sides pass through unchanged.
            QCOMPARE(dialog.getSize(), QSize(w.toInt(), h.toInt()));
        } else {
            QVERIFY(dialog.isVisible());
            QCOMPARE(QToolTip::text(), complaint);
            // A refused OK leaves the size at (-1, -1) rather than keeping part of the input.
            QCOMPARE(dialog.getSize(), QSize(-1, -1));
        }
        // What OK takes, a project saved with it opens again; what it
        // refuses for its range, a project would refuse.
        if (!w.isEmpty() && !h.isEmpty()) {
            TW::OptionsHolder project;
            project.m_videoWidth = w.toInt();
            project.m_videoHeight = h.toInt();
            // For example, width 1 makes the dialog complain, and rangeProblem() must then be
            // non-empty; "1024" by "576" gives both an acceptance and an empty problem.
            QCOMPARE(project.rangeProblem().isEmpty(), complaint.isEmpty());
        }
    }

    void fieldsTakeDigitsOnly()
    {
        SizeCustomDialog dialog;
        dialog.show();
        // keyClicks types each character in turn; the field refuses '-' and the letters, so only
        // "720" remains.
        QTest::keyClicks(width(dialog), QStringLiteral("-a7b2c0"));
        QCOMPARE(width(dialog)->text(), QStringLiteral("720"));
    }
};

QTEST_MAIN(SizeCustomDialogTest)
#include "tst_SizeCustomDialog.moc"
