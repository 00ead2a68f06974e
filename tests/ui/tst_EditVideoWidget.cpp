// The side panel: what the tempo, pitch and volume controls show and report.
#include "ui/EditVideoWidget.h"

#include <QFontMetrics>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QtTest>

using namespace TW;

class tst_EditVideoWidget : public QObject
{
    Q_OBJECT
private slots:
    void setTempoRoundsAndClamps_data();
    void setTempoRoundsAndClamps();
    void setPitchRoundsAndClamps_data();
    void setPitchRoundsAndClamps();
    void tempoButtons_data();
    void tempoButtons();
    void pitchButtons_data();
    void pitchButtons();
    void intervalDirection();
    void labelsShowTheWholeValue_data();
    void labelsShowTheWholeValue();
    void sliderReportsOnRelease_data();
    void sliderReportsOnRelease();
    void userStepsReportAtOnce_data();
    void userStepsReportAtOnce();
    void handleAtTheEndKeepsALoopsTempo();
    void valuesFromOutsideWaitForTheHeldHandle();
    void volume();
    void buttonSignals_data();
    void buttonSignals();
    void shortcutsClickTheirButtons_data();
    void shortcutsClickTheirButtons();
    void silenceMenu();
};

// Slider units are hundredths of a percent, so 100 % stands at 10000. The label is clamped to
// 25..400 and the slider to 2500..20000, so a value above 200 % is shown in the label while the
// slider stays at its end.
void tst_EditVideoWidget::setTempoRoundsAndClamps_data()
{
    QTest::addColumn<float>("tempo");
    QTest::addColumn<int>("slider");
    QTest::addColumn<QString>("label");
    // A whole percent keeps no decimals in the label: "100%", not "100.00%".
    QTest::newRow("unchanged") << 100.0f << 10000 << "TEMPO: 100%";
    // A loop plays up to 400 %: the label shows it, the slider stands at its end.
    QTest::newRow("a loop's 300 %") << 300.0f << 20000 << "TEMPO: 300%";
    QTest::newRow("a loop's 400 %") << 400.0f << 20000 << "TEMPO: 400%";
    // 450 is cut to the 400 top, both in the label and in the value the slider would have held.
    QTest::newRow("above a loop's range") << 450.0f << 20000 << "TEMPO: 400%";
    QTest::newRow("below range") << 10.0f << 2500 << "TEMPO: 25%";
    // 75.125 × 100 = 7512.5, and the half rounds up to 7513. The label therefore shows two
    // decimals, "75.13".
    QTest::newRow("half rounds up") << 75.125f << 7513 << "TEMPO: 75.13%";
    // Trailing zeros are dropped, so 7550 is shown as "75.5", not "75.50".
    QTest::newRow("tenth") << 75.5f << 7550 << "TEMPO: 75.5%";
    // A negative tempo clamps to the 25 % bottom, the same as 10 %.
    QTest::newRow("negative") << -50.0f << 2500 << "TEMPO: 25%";
}

// A value pushed in through setTempo moves the slider and the label but must not emit
// tempoValueChanged. A value that comes from outside is therefore never reported back as a user
// change.
void tst_EditVideoWidget::setTempoRoundsAndClamps()
{
    QFETCH(float, tempo);
    QFETCH(int, slider);
    QFETCH(QString, label);
    EditVideoWidget panel;
    // The spy exists before setTempo, so any emission during the call would be counted.
    QSignalSpy spy(&panel, &EditVideoWidget::tempoValueChanged);
    panel.setTempo(tempo);
    QCOMPARE(panel.tempoSlider()->value(), slider);
    QCOMPARE(panel.tempoLabel()->text(), label);
    QCOMPARE(spy.count(), 0);
}

// Pitch slider units are hundredths of a semitone, with a range of -1200..1200 (±12 semitones).
void tst_EditVideoWidget::setPitchRoundsAndClamps_data()
{
    QTest::addColumn<float>("pitch");
    QTest::addColumn<int>("slider");
    QTest::addColumn<QString>("label");
    QTest::newRow("zero") << 0.0f << 0 << "PITCH: 0";
    // -0.125 × 100 = -12.5. The half goes toward positive, giving -12, so the label reads "-0.12",
    // not "-0.13".
    QTest::newRow("negative half rounds up") << -0.125f << -12 << "PITCH: -0.12";
    QTest::newRow("two up") << 2.0f << 200 << "PITCH: 2";
    // 30 clamps to the top of 12 and -13.5 to the bottom of -12. The slider stands at ±1200.
    QTest::newRow("above range") << 30.0f << 1200 << "PITCH: 12";
    QTest::newRow("below range") << -13.5f << -1200 << "PITCH: -12";
}

// Same rule as for tempo: setPitch updates the slider and label silently, and the spy must stay at
// zero.
void tst_EditVideoWidget::setPitchRoundsAndClamps()
{
    QFETCH(float, pitch);
    QFETCH(int, slider);
    QFETCH(QString, label);
    EditVideoWidget panel;
    QSignalSpy spy(&panel, &EditVideoWidget::pitchValueChanged);
    panel.setPitch(pitch);
    QCOMPARE(panel.pitchSlider()->value(), slider);
    QCOMPARE(panel.pitchLabel()->text(), label);
    QCOMPARE(spy.count(), 0);
}

void tst_EditVideoWidget::tempoButtons_data()
{
    QTest::addColumn<float>("start");
    QTest::addColumn<QString>("button");
    QTest::addColumn<float>("reported");
    QTest::newRow("plus one percent") << 100.0f << "plusTempoBtn" << 101.0f;
    QTest::newRow("plus a hundredth") << 100.0f << "plusTempoBtn2" << 100.01f;
    QTest::newRow("minus one percent") << 100.0f << "minusTempoBtn" << 99.0f;
    QTest::newRow("minus a hundredth") << 100.0f << "minusTempoBtn2" << 99.99f;
    // At the 200 % slider end a step up cannot move, yet the click still reports 200 once.
    QTest::newRow("at the top, still reported") << 200.0f << "plusTempoBtn" << 200.0f;
    QTest::newRow("at the bottom, still reported") << 25.0f << "minusTempoBtn2" << 25.0f;
    // The button named tempo20Btn reports 25, the bottom of the range, not 20.
    QTest::newRow("preset 25") << 100.0f << "tempo20Btn" << 25.0f;
    QTest::newRow("preset 30") << 100.0f << "tempo30Btn" << 30.0f;
    QTest::newRow("preset 40") << 100.0f << "tempo40Btn" << 40.0f;
    QTest::newRow("preset 50") << 100.0f << "tempo50Btn" << 50.0f;
    QTest::newRow("preset 75") << 100.0f << "tempo75Btn" << 75.0f;
    QTest::newRow("reset") << 42.0f << "resetTempoBtn" << 100.0f;
    // Above the slider's end (a loop's tempo): a step up keeps the tempo, a
    // step down goes one step below it.
    QTest::newRow("at 400 %, plus keeps it") << 400.0f << "plusTempoBtn" << 400.0f;
    QTest::newRow("at 400 %, plus a hundredth keeps it") << 400.0f << "plusTempoBtn2" << 400.0f;
    // A minus step from 400 starts from the tempo itself, so the result is 399, not a step below
    // the slider's 200. The slider keys behave differently: see userStepsReportAtOnce.
    QTest::newRow("at 400 %, minus one percent") << 400.0f << "minusTempoBtn" << 399.0f;
    QTest::newRow("at 400 %, minus a hundredth") << 400.0f << "minusTempoBtn2" << 399.99f;
    // Any tempo above the slider's end behaves the same way: from 200.5 plus keeps 200.5 and minus
    // gives 199.5.
    QTest::newRow("at 200.5 %, plus keeps it") << 200.5f << "plusTempoBtn" << 200.5f;
    QTest::newRow("at 200.5 %, minus one percent") << 200.5f << "minusTempoBtn" << 199.5f;
    // Presets and reset set absolute values, so a loop's 300 % start does not matter.
    QTest::newRow("at 300 %, a preset") << 300.0f << "tempo75Btn" << 75.0f;
    QTest::newRow("at 300 %, reset") << 300.0f << "resetTempoBtn" << 100.0f;
}

// The start is set before the spy exists, so only the click's report is counted.
void tst_EditVideoWidget::tempoButtons()
{
    QFETCH(float, start);
    QFETCH(QString, button);
    QFETCH(float, reported);
    EditVideoWidget panel;
    panel.setTempo(start);
    QSignalSpy spy(&panel, &EditVideoWidget::tempoValueChanged);
    QPushButton *b = panel.button(button);
    // When no child has that name, the failure message names the button instead of clicking a null
    // pointer.
    QVERIFY2(b, qPrintable(button));
    b->click();
    QCOMPARE(spy.count(), 1);
    // QCOMPARE on floats is fuzzy, so a sum such as 100 + 0.01 matches 100.01f.
    QCOMPARE(spy.at(0).at(0).toFloat(), reported);
    // The slider is capped at its end. For example, 399 gives 39900, which is cut to 20000, while
    // 100.01 gives 10001.
    QCOMPARE(panel.tempoSlider()->value(), qMin(qRound(reported * 100), 20000));
    // The 'g' format with six significant digits drops trailing zeros: 101 gives "101" and 399.99
    // gives "399.99".
    QCOMPARE(panel.tempoLabel()->text(), QStringLiteral("TEMPO: %1%").arg(double(reported), 0, 'g', 6));
}

// The value labels hold every value they can show whole, "%" included: a
// long one in a smaller font, a short one in the panel's own 12 pt.
void tst_EditVideoWidget::labelsShowTheWholeValue_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<float>("value");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("fullSize"); // short enough for 12 pt in any font
    QTest::newRow("tempo 100 %") << "tempo" << 100.0f << "TEMPO: 100%" << true;
    // 399.99 % is the longest tempo text: three integer digits plus two decimals.
    QTest::newRow("a loop's 400 % less a hundredth") << "tempo" << 399.99f << "TEMPO: 399.99%" << false;
    QTest::newRow("tempo 199.99 %") << "tempo" << 199.99f << "TEMPO: 199.99%" << false;
    QTest::newRow("tempo 25.01 %") << "tempo" << 25.01f << "TEMPO: 25.01%" << false;
    QTest::newRow("pitch -11.99") << "pitch" << -11.99f << "PITCH: -11.99" << false;
    QTest::newRow("pitch 0") << "pitch" << 0.0f << "PITCH: 0" << true;
}

// Each row checks the exact text, that the text fits inside the label's current width, and, for
// short texts, that the font was not shrunk.
void tst_EditVideoWidget::labelsShowTheWholeValue()
{
    QFETCH(QString, label);
    QFETCH(float, value);
    QFETCH(QString, text);
    QFETCH(bool, fullSize);
    EditVideoWidget panel;
    // The tempo is first set to the widest value, so each row's text replaces an earlier one
    // rather than the panel's first text.
    panel.setTempo(400.0f);
    if (label == QLatin1String("tempo"))
        panel.setTempo(value);
    else
        panel.setPitch(value);
    const QLabel *shown = label == QLatin1String("tempo") ? panel.tempoLabel() : panel.pitchLabel();
    QCOMPARE(shown->text(), text);
    // Inside the label's 1 px border.
    const int width = QFontMetrics(shown->font()).horizontalAdvance(text);
    QVERIFY2(width <= shown->width() - 2, qPrintable(QStringLiteral("%1 px in %2").arg(width).arg(shown->width())));
    // Only short texts must keep the full 12 pt; long ones may use a smaller size as long as they
    // fit.
    if (fullSize)
        QCOMPARE(shown->font().pointSize(), 12);
}

// The step buttons add or take 1 or 0.01 semitone. The interval buttons set an absolute pitch:
// second 2, third 4, fourth 5, and pitch5thBtn 12. The start value matters only to the steps.
void tst_EditVideoWidget::pitchButtons_data()
{
    QTest::addColumn<float>("start");
    QTest::addColumn<QString>("button");
    QTest::addColumn<float>("reported");
    QTest::newRow("plus a semitone") << 0.0f << "plusPitchBtn" << 1.0f;
    QTest::newRow("plus a hundredth") << 0.0f << "plusPitchBtn2" << 0.01f;
    QTest::newRow("minus a semitone") << 0.0f << "minusPitchBtn" << -1.0f;
    QTest::newRow("minus a hundredth") << 0.0f << "minusPitchBtn2" << -0.01f;
    // At -12 a further step down cannot move, but the click still reports -12 once.
    QTest::newRow("at the bottom, still reported") << -12.0f << "minusPitchBtn" << -12.0f;
    // From 3 the second yields 2, not 5: the interval replaces the pitch.
    QTest::newRow("second sets, not adds") << 3.0f << "pitch2ndBtn" << 2.0f;
    QTest::newRow("third") << 0.0f << "pitch3rdBtn" << 4.0f;
    QTest::newRow("fourth") << 0.0f << "pitch4thBtn" << 5.0f;
    QTest::newRow("octave is the top") << 0.0f << "pitch5thBtn" << 12.0f;
    QTest::newRow("reset") << 7.0f << "resetPitchBtn" << 0.0f;
}

// Each click reports exactly once, with the value the row names.
void tst_EditVideoWidget::pitchButtons()
{
    QFETCH(float, start);
    QFETCH(QString, button);
    QFETCH(float, reported);
    EditVideoWidget panel;
    panel.setPitch(start);
    QSignalSpy spy(&panel, &EditVideoWidget::pitchValueChanged);
    panel.button(button)->click();
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toFloat(), reported);
}

// plusPitchBtn3 toggles its text between "+" and "-". While it reads "-", the interval buttons set
// the negative interval. Clicking again restores "+".
void tst_EditVideoWidget::intervalDirection()
{
    EditVideoWidget panel;
    QPushButton *toggle = panel.button(QStringLiteral("plusPitchBtn3"));
    QCOMPARE(toggle->text(), QStringLiteral("+"));
    QSignalSpy spy(&panel, &EditVideoWidget::pitchValueChanged);
    toggle->click();
    QCOMPARE(toggle->text(), QStringLiteral("-"));
    QCOMPARE(spy.count(), 0); // the toggle alone changes no pitch
    // setPitch emits nothing, so the spy holds only the two clicks that follow.
    panel.setPitch(7.0f);
    panel.button(QStringLiteral("pitch3rdBtn"))->click();
    // A second click on the third gives -4 again rather than -8, because intervals set the pitch
    // instead of adding to it. The 7 set before does not matter.
    panel.button(QStringLiteral("pitch3rdBtn"))->click();
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.at(0).at(0).toFloat(), -4.0f);
    QCOMPARE(spy.at(1).at(0).toFloat(), -4.0f);
    toggle->click();
    QCOMPARE(toggle->text(), QStringLiteral("+"));
}

// A drag reports nothing until the handle is let go; then the value under
// the hand goes out as it stands, in hundredths, and the label has shown it
// on the way.
void tst_EditVideoWidget::sliderReportsOnRelease_data()
{
    QTest::addColumn<bool>("onTempo");
    QTest::addColumn<int>("dragTo"); // slider units: hundredths of a percent or a semitone
    QTest::addColumn<QString>("label");
    QTest::addColumn<float>("reported");
    // The value reported is the slider's hundredths divided by 100: 8743 gives 87.43.
    QTest::newRow("tempo 87.43 %") << true << 8743 << "TEMPO: 87.43%" << 87.43f;
    // 98.68 is not rounded to the nearest whole percent on release.
    QTest::newRow("tempo 98.68 %, near a whole percent") << true << 9868 << "TEMPO: 98.68%" << 98.68f;
    // 2501 stays 25.01 and is not snapped to the 25 bottom.
    QTest::newRow("tempo 25.01 %, a hundredth above the bottom") << true << 2501 << "TEMPO: 25.01%" << 25.01f;
    QTest::newRow("tempo 90 %") << true << 9000 << "TEMPO: 90%" << 90.0f;
    // Negative slider units give negative semitones: -330 gives -3.3.
    QTest::newRow("pitch -3.3") << false << -330 << "PITCH: -3.3" << -3.3f;
    QTest::newRow("pitch +0.01") << false << 1 << "PITCH: 0.01" << 0.01f;
    QTest::newRow("pitch +11.99") << false << 1199 << "PITCH: 11.99" << 11.99f;
}

// setSliderDown(true) stands for holding the handle, and setSliderPosition stands for moving it
// while held. Release is setSliderDown(false).
void tst_EditVideoWidget::sliderReportsOnRelease()
{
    QFETCH(bool, onTempo);
    QFETCH(int, dragTo);
    QFETCH(QString, label);
    QFETCH(float, reported);
    EditVideoWidget panel;
    QSignalSpy tempo(&panel, &EditVideoWidget::tempoValueChanged);
    QSignalSpy pitch(&panel, &EditVideoWidget::pitchValueChanged);
    QSlider *slider = onTempo ? panel.tempoSlider() : panel.pitchSlider();
    QLabel *shown = onTempo ? panel.tempoLabel() : panel.pitchLabel();
    // Refers to the spy of the slider being dragged, so the other spy can be checked separately.
    QSignalSpy &spy = onTempo ? tempo : pitch;
    slider->setSliderDown(true);
    slider->setSliderPosition(dragTo);
    QCOMPARE(shown->text(), label);
    // While the handle is held, neither control reports anything, although the label already
    // follows the position.
    QCOMPARE(tempo.count() + pitch.count(), 0);
    slider->setSliderDown(false);
    QCOMPARE(spy.count(), 1);
    // Release reports once, and only on the dragged control: the other count stays zero.
    QCOMPARE(tempo.count() + pitch.count(), 1);
    QCOMPARE(spy.at(0).at(0).toFloat(), reported);
    // After release the slider's value equals the place it was let go, and the label is unchanged.
    QCOMPARE(slider->value(), dragTo);
    QCOMPARE(shown->text(), label);
}

// Keys and clicks in the groove change what plays together with the label.
void tst_EditVideoWidget::userStepsReportAtOnce_data()
{
    QTest::addColumn<bool>("onTempo");
    QTest::addColumn<float>("start"); // set from outside before the step
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("action");
    QTest::addColumn<float>("reported");
    QTest::addColumn<QString>("label");
    // The action column is used only when the key is 0. In key rows, none just fills the column.
    const int none = QAbstractSlider::SliderNoAction;
    const int pageAdd = QAbstractSlider::SliderPageStepAdd;
    const int pageSub = QAbstractSlider::SliderPageStepSub;
    // A single step on tempo is 1 % (100 units). Page up and a groove click are 10 % (1000 units).
    QTest::newRow("tempo right arrow") << true << 100.0f << int(Qt::Key_Right) << none << 101.0f << "TEMPO: 101%";
    QTest::newRow("tempo page up") << true << 100.0f << int(Qt::Key_PageUp) << none << 110.0f << "TEMPO: 110%";
    QTest::newRow("tempo groove click") << true << 100.0f << 0 << pageAdd << 110.0f << "TEMPO: 110%";
    // A step keeps the hundredths the slider held: the slider's own value.
    QTest::newRow("tempo right arrow from 87.43 %")
        << true << 87.43f << int(Qt::Key_Right) << none << 88.43f << "TEMPO: 88.43%";
    // The step starts from the slider's 8743 hundredths: 8743 + 1000 = 9743, which is 97.43.
    QTest::newRow("tempo groove click from 87.43 %") << true << 87.43f << 0 << pageAdd << 97.43f << "TEMPO: 97.43%";
    // At a loop's 400 % the slider stands at its end: a move up keeps the
    // tempo, a move down starts from the slider's end.
    QTest::newRow("tempo right arrow at 400 %")
        << true << 400.0f << int(Qt::Key_Right) << none << 400.0f << "TEMPO: 400%";
    // End also keeps 400 rather than moving to 200, even though the slider is already at its end.
    QTest::newRow("tempo End at 400 %") << true << 400.0f << int(Qt::Key_End) << none << 400.0f << "TEMPO: 400%";
    QTest::newRow("tempo groove click up at 400 %") << true << 400.0f << 0 << pageAdd << 400.0f << "TEMPO: 400%";
    // A move down from 400 starts at the slider's end of 200: 200 - 1 = 199. This differs from the
    // minus button, which gives 399.
    QTest::newRow("tempo left arrow at 400 %")
        << true << 400.0f << int(Qt::Key_Left) << none << 199.0f << "TEMPO: 199%";
    // Page down from the slider's end: 200 - 10 = 190.
    QTest::newRow("tempo page down at 400 %")
        << true << 400.0f << int(Qt::Key_PageDown) << none << 190.0f << "TEMPO: 190%";
    // On pitch, both the single step and the page step are one semitone (100 units), so the left
    // arrow and a groove click both give -1.
    QTest::newRow("pitch left arrow") << false << 0.0f << int(Qt::Key_Left) << none << -1.0f << "PITCH: -1";
    QTest::newRow("pitch groove click") << false << 0.0f << 0 << pageSub << -1.0f << "PITCH: -1";
    // 250 - 100 = 150 hundredths, which is 1.5.
    QTest::newRow("pitch left arrow from 2.5") << false << 2.5f << int(Qt::Key_Left) << none << 1.5f << "PITCH: 1.5";
}

// The start value is set before the spies exist. A zero key means the groove click is simulated
// with triggerAction instead of a key event.
void tst_EditVideoWidget::userStepsReportAtOnce()
{
    QFETCH(bool, onTempo);
    QFETCH(float, start);
    QFETCH(int, key);
    QFETCH(int, action);
    QFETCH(float, reported);
    QFETCH(QString, label);
    EditVideoWidget panel;
    if (onTempo)
        panel.setTempo(start);
    else
        panel.setPitch(start);
    QSignalSpy tempo(&panel, &EditVideoWidget::tempoValueChanged);
    QSignalSpy pitch(&panel, &EditVideoWidget::pitchValueChanged);
    QSlider *slider = onTempo ? panel.tempoSlider() : panel.pitchSlider();
    if (key)
        QTest::keyClick(slider, Qt::Key(key));
    else
        slider->triggerAction(QAbstractSlider::SliderAction(action));
    QSignalSpy &spy = onTempo ? tempo : pitch;
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toFloat(), reported);
    // The control that was stepped reported once and the other did not report at all.
    QCOMPARE((onTempo ? tempo : pitch).count() + (onTempo ? pitch : tempo).count(), 1);
    // The label shows the value that was reported.
    QCOMPARE((onTempo ? panel.tempoLabel() : panel.pitchLabel())->text(), label);
}

// At a loop's 400 % a press on the handle that leaves it at the slider's
// end reports 400 again; a drag away and back to the end chooses 200 %.
void tst_EditVideoWidget::handleAtTheEndKeepsALoopsTempo()
{
    EditVideoWidget panel;
    panel.setTempo(400.0f);
    QSignalSpy spy(&panel, &EditVideoWidget::tempoValueChanged);
    QSlider *slider = panel.tempoSlider();
    // A press and release with no move reports 400 once, not the slider's 200, and the label keeps
    // showing 400.
    slider->setSliderDown(true);
    slider->setSliderDown(false);
    QCOMPARE(spy.count(), 1);
    // takeFirst empties the spy, so the next count starts at zero.
    QCOMPARE(spy.takeFirst().at(0).toFloat(), 400.0f);
    QCOMPARE(panel.tempoLabel()->text(), QStringLiteral("TEMPO: 400%"));
    slider->setSliderDown(true);
    // During the drag the label follows the handle: 15000 shows 150.
    slider->setSliderPosition(15000);
    QCOMPARE(panel.tempoLabel()->text(), QStringLiteral("TEMPO: 150%"));
    // Back at the end after a move, the label shows the slider's own 200. The loop's 400 is not
    // restored.
    slider->setSliderPosition(20000);
    QCOMPARE(panel.tempoLabel()->text(), QStringLiteral("TEMPO: 200%"));
    slider->setSliderDown(false);
    // The release reports 200 once.
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.takeFirst().at(0).toFloat(), 200.0f);
}

// While a handle is held, a value pushed in from outside does not move it. Release then reports
// the handle's place, not the pushed value.
void tst_EditVideoWidget::valuesFromOutsideWaitForTheHeldHandle()
{
    EditVideoWidget panel;
    panel.tempoSlider()->setSliderDown(true);
    panel.tempoSlider()->setSliderPosition(6000);
    panel.setTempo(150.0f);
    // setTempo(150) left the held handle at 6000.
    QCOMPARE(panel.tempoSlider()->sliderPosition(), 6000);
    panel.pitchSlider()->setSliderDown(true);
    panel.pitchSlider()->setSliderPosition(300);
    panel.setPitch(-5.0f);
    // The same holds for pitch: the handle stays at 300 after setPitch(-5).
    QCOMPARE(panel.pitchSlider()->sliderPosition(), 300);
    // The spy is created after both pushes, so it counts only the release. The pitch handle is
    // still held when the test ends.
    QSignalSpy tempo(&panel, &EditVideoWidget::tempoValueChanged);
    panel.tempoSlider()->setSliderDown(false);
    QCOMPARE(tempo.count(), 1);
    // 6000 hundredths gives 60 %, not the 150 pushed in while the handle was held.
    QCOMPARE(tempo.at(0).at(0).toFloat(), 60.0f);
}

// setVolume sets the slider and label silently. Unlike tempo and pitch, changes made on the slider
// are reported one by one as they happen.
void tst_EditVideoWidget::volume()
{
    EditVideoWidget panel;
    QSignalSpy spy(&panel, &EditVideoWidget::volumeChanged);
    panel.setVolume(75.5f);
    // The integer slider holds 75 for 75.5, while the label keeps the fraction, "75.5%", with no
    // prefix.
    QCOMPARE(panel.volumeSlider()->value(), 75);
    QCOMPARE(panel.volumeLabel()->text(), QStringLiteral("75.5%"));
    QCOMPARE(spy.count(), 0);
    // Dragging reports every value on the way.
    for (int v = 76; v <= 80; ++v)
        panel.volumeSlider()->setValue(v);
    // One report for each of the five setValue calls from 76 to 80, not one at the end.
    QCOMPARE(spy.count(), 5);
    // Volume is reported as an int, so the argument is read with toInt.
    QCOMPARE(spy.last().at(0).toInt(), 80);
    QCOMPARE(panel.volumeLabel()->text(), QStringLiteral("80%"));
}

// The signal column holds SIGNAL() strings, which feed the string form of the QSignalSpy
// constructor, so each row can name a different parameterless signal.
void tst_EditVideoWidget::buttonSignals_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QByteArray>("signal");
    QTest::newRow("delete") << "deleteBtn" << QByteArray(SIGNAL(deletePressed()));
    QTest::newRow("cut") << "cutBtn" << QByteArray(SIGNAL(cutPressed()));
    QTest::newRow("copy") << "copyBtn" << QByteArray(SIGNAL(copyPressed()));
    QTest::newRow("paste") << "pasteBtn" << QByteArray(SIGNAL(pastePressed()));
    QTest::newRow("volume") << "volBtn" << QByteArray(SIGNAL(volumePressed()));
    QTest::newRow("loop start") << "startLoopBtn" << QByteArray(SIGNAL(startLoopPressed()));
    QTest::newRow("loop end") << "endLoopBtn" << QByteArray(SIGNAL(endLoopPressed()));
    QTest::newRow("edit loop") << "editLoopBtn" << QByteArray(SIGNAL(editLoopPressed()));
    QTest::newRow("delete loop") << "deleteLoopBtn" << QByteArray(SIGNAL(deleteLoopPressed()));
    QTest::newRow("previous loop") << "prevBtn" << QByteArray(SIGNAL(previousLoopPressed()));
    QTest::newRow("next loop") << "nextBtn" << QByteArray(SIGNAL(nextLoopPressed()));
    QTest::newRow("previous bookmark") << "prevBtn2" << QByteArray(SIGNAL(previousMarkerPressed()));
    QTest::newRow("next bookmark") << "nextBtn2" << QByteArray(SIGNAL(nextMarkerPressed()));
}

// Each click must emit its row's signal once and leave the tempo untouched.
void tst_EditVideoWidget::buttonSignals()
{
    QFETCH(QString, button);
    QFETCH(QByteArray, signal);
    EditVideoWidget panel;
    QSignalSpy spy(&panel, signal.constData());
    QSignalSpy tempo(&panel, &EditVideoWidget::tempoValueChanged);
    panel.button(button)->click();
    QCOMPARE(spy.count(), 1);
    QCOMPARE(tempo.count(), 0);
}

// Each key sequence is expected to click the named button on the panel.
void tst_EditVideoWidget::shortcutsClickTheirButtons_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QKeySequence>("keys");
    QTest::newRow("Del") << "deleteBtn" << QKeySequence(QStringLiteral("Del"));
    QTest::newRow("Ctrl+X") << "cutBtn" << QKeySequence(QStringLiteral("Ctrl+X"));
    QTest::newRow("Ctrl+C") << "copyBtn" << QKeySequence(QStringLiteral("Ctrl+C"));
    QTest::newRow("Ctrl+V") << "pasteBtn" << QKeySequence(QStringLiteral("Ctrl+V"));
    QTest::newRow("B") << "startLoopBtn" << QKeySequence(QStringLiteral("B"));
    QTest::newRow("E") << "endLoopBtn" << QKeySequence(QStringLiteral("E"));
    QTest::newRow("Shift+Del") << "deleteLoopBtn" << QKeySequence(QStringLiteral("Shift+Del"));
    QTest::newRow("L") << "prevBtn" << QKeySequence(QStringLiteral("L"));
    QTest::newRow(";") << "nextBtn" << QKeySequence(QStringLiteral(";"));
}

// The panel is shown and made the active window before any key is sent. qWaitForWindowActive fails
// the row if activation never happens.
void tst_EditVideoWidget::shortcutsClickTheirButtons()
{
    QFETCH(QString, button);
    QFETCH(QKeySequence, keys);
    EditVideoWidget panel;
    panel.show();
    panel.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&panel));
    // The spy watches the button's own clicked signal, so the shortcut is seen reaching the
    // button, not just the panel's signal.
    QSignalSpy clicked(panel.button(button), &QPushButton::clicked);
    QTest::keySequence(&panel, keys);
    QTRY_COMPARE(clicked.count(), 1); // a shortcut animates the click
}

// silenceBtn carries a menu with exactly two actions, in this order. Each action emits its own
// panel signal once.
void tst_EditVideoWidget::silenceMenu()
{
    EditVideoWidget panel;
    QPushButton *silence = panel.button(QStringLiteral("silenceBtn"));
    QMenu *menu = silence->menu();
    QVERIFY(menu);
    const QList<QAction *> actions = menu->actions();
    QCOMPARE(actions.size(), 2);
    QCOMPARE(actions.at(0)->text(), QStringLiteral("Insert Silence"));
    QCOMPARE(actions.at(1)->text(), QStringLiteral("Silence Highlighted Section"));
    QSignalSpy insert(&panel, &EditVideoWidget::insertSilencePressed);
    QSignalSpy section(&panel, &EditVideoWidget::silenceSectionPressed);
    actions.at(0)->trigger();
    actions.at(1)->trigger();
    QCOMPARE(insert.count(), 1);
    QCOMPARE(section.count(), 1);
    // setSilenceBtnEnabled(false) disables the button. Called with no argument it enables it
    // again.
    panel.setSilenceBtnEnabled(false);
    QVERIFY(!silence->isEnabled());
    panel.setSilenceBtnEnabled();
    QVERIFY(silence->isEnabled());
}

// QTEST_MAIN creates the application and runs every private slot. The .moc include is needed
// because the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(tst_EditVideoWidget)
#include "tst_EditVideoWidget.moc"
