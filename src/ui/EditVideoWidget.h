/*
 * Declares a Qt panel whose public slots set the shown tempo, pitch and volume, whose signals
 * carry each user action outward, and whose private slots take the sliders' and buttons' events.
 * Its widgets and state live in an implementation struct reached through a pointer, so the header
 * needs only forward declarations of the Qt classes it returns.
 */
#pragma once

#include <QWidget>
#include <memory>

// Forward declarations are enough because these types appear here only as returned pointers.
class QPushButton;
class QSlider;
class QLabel;

namespace TW {

// The fixed-width panel beside the video: tempo, pitch, edit, loop and
// volume controls. It holds no project state; it shows the values it is
// given and reports every user choice by a signal.
class EditVideoWidget : public QWidget
{
    Q_OBJECT
public:
    explicit EditVideoWidget(QWidget *parent = nullptr, Qt::WindowFlags flags = {});
    // Declared here and defined where the implementation struct is complete, because the
    // unique_ptr's deleter needs the full type.
    ~EditVideoWidget() override;

    // Read access for the main window and tests.
    QSlider *tempoSlider() const;
    QSlider *pitchSlider() const;
    QSlider *volumeSlider() const;
    QLabel *tempoLabel() const;
    QLabel *pitchLabel() const;
    QLabel *volumeLabel() const;
    QPushButton *button(const QString &objectName) const;

public slots:
    void setTempo(float tempo);
    void setPitch(float pitch);
    void setVolume(float volume);
    // With no argument this enables the control.
    void setSilenceBtnEnabled(bool enabled = true);

signals:
    void tempoValueChanged(float tempo);
    void pitchValueChanged(float pitch);
    // Unlike tempo and pitch, which travel as floats, volume is reported as an int.
    void volumeChanged(int volume);
    void deletePressed();
    void cutPressed();
    void copyPressed();
    void pastePressed();
    void volumePressed();
    void insertSilencePressed();
    void silenceSectionPressed();
    void startLoopPressed();
    void endLoopPressed();
    void editLoopPressed();
    void deleteLoopPressed();
    void previousLoopPressed();
    void nextLoopPressed();
    void previousMarkerPressed();
    void nextMarkerPressed();

private slots:
    void onTempoSliderValueChanged(int value);
    void onTempoSliderReleased();
    void onPlusTempoBtnPressed();
    void onPlusTempoBtn2Pressed();
    void onMinusTempoBtnPressed();
    void onMinusTempoBtn2Pressed();
    void onTempo20BtnPressed();
    void onTempo30BtnPressed();
    void onTempo40BtnPressed();
    void onTempo50BtnPressed();
    void onTempo75BtnPressed();
    void onTempoResetClicked();
    void onPitchSliderValueChanged(int value);
    void onPitchSliderReleased();
    void onPlusPitchBtnPressed();
    void onPlusPitchBtn2Pressed();
    void onMinusPitchBtnPressed();
    void onMinusPitchBtn2Pressed();
    void onPlusPitchBtn3Pressed();
    void onPitch2ndBtnPressed();
    void onPitch3rdBtnPressed();
    void onPitch4thBtnPressed();
    void onPitch5thBtnPressed();
    void onPitchResetClicked();
    void onVolumeSliderValueChanged(int value);

private:
    void connectTempoAndPitch();
    void connectEditAndLoops();
    // Takes a member function of the (int, bool) shape shared by tempoChanged, pitchChanged and
    // tempoSliderStepped, so any of these can be passed as the update to run for a slider step.
    void sliderStepped(QSlider *slider, int action, void (EditVideoWidget::*update)(int, bool));
    void tempoChanged(int value, bool notify);
    int tempoStep(int hundredths) const;
    int tempoAtSlider(int position) const;
    void tempoSliderStepped(int position, bool notify);
    void pitchChanged(int value, bool notify);
    void intervalPressed(int hundredths);

    struct EditVideoWidgetImpl;
    // Owns the implementation, which is destroyed with the widget.
    std::unique_ptr<EditVideoWidgetImpl> d;
};

} // namespace TW
