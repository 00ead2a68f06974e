/*
 * Builds the editing panel in code, a dark frame of tempo, pitch, edit and loop sections over a
 * volume row, and turns the user's actions into signals. Tempo is held in hundredths of a percent
 * (10000 is 100 %) and pitch in cents; both are emitted divided by 100, as percent and semitones.
 * Buttons, slider actions and outside setters all pass through tempoChanged or pitchChanged, which
 * clamp, show the label, move the slider under the showingValue guard and emit only when asked.
 * Edit and loop buttons only relay clicks, and the constructor builds every widget before the
 * shortcuts, descriptions and connections that look them up by name.
 */
#include "ui/EditVideoWidget.h"

#include "ui/ScreenRules.h"
#include "ui/ImageStyle.h"

#include <QAbstractButton>
#include <QAction>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QSlider>
#include <QSpacerItem>
#include <QVBoxLayout>
#include <cmath>

namespace TW {

namespace {

// Tempo bounds in hundredths of a percent: 2500 is 25 % and 20000 is 200 %, the two ends of the
// slider; tempoChanged itself accepts values up to kLoopTempoMax.
constexpr int kTempoMin = 2500;
constexpr int kTempoMax = 20000;
constexpr int kLoopTempoMax = 40000; // a loop's top, shown with the slider at its end
// Pitch bounds in cents, an octave each way; the slider uses them as its range and pitchChanged
// clamps to them.
constexpr int kPitchMin = -1200;
constexpr int kPitchMax = 1200;

// The %1 is filled with the frame's object name in section(), so the gradient and border reach
// that frame alone and not the widgets inside it.
const char *const kSectionStyle =
    "#%1{\nbackground: qlineargradient(x1:0.5, y1:0, x2:0.5, y2:1, stop:0 #c0c0c0, stop: 1 #505050);\n"
    "border: 2px solid #808080;\n}\n";
// Value labels and section captions share a black rounded look; the captions differ by 20-pixel
// side margins instead of zero padding.
const char *const kValueLabelStyle =
    "QLabel{\nbackground: black;\nborder: 1px solid black;\nborder-radius: 5;\ncolor : white;\npadding: 0 0 0 0;\n}";
const char *const kCaptionStyle =
    "QLabel{\nbackground: black;\nborder: 1px solid black;\nborder-radius: 5;\ncolor : white;\nmargin: 0 20 0 20;\n}";
// presetButton adds rounded left or right corners to this for the first and last button of a row.
const char *const kPresetStyle =
    "QPushButton:enabled{\nbackground-color: black;\ncolor: white;\nborder: 0px solid white;\npadding: 3;\n}\n"
    "QPushButton:hover{\nborder: 1px solid white;\n}\n";
// Handle images by state come from :/gui; the part of the groove left of the handle is blue, the
// rest grey.
const char *const kTempoPitchSliderStyle =
    "QSlider:horizontal{padding: 0 2;}"
    "QSlider::groove:horizontal{height: 5px;margin: 3 5;padding: 2 0;border: 1px solid darkgray;border-radius: 3px;}"
    "QSlider::handle:horizontal{width: 19px;margin: -7px -7px;}"
    "QSlider::handle:horizontal:enabled{border-image: url(:/gui/pointer-U);}"
    "QSlider::handle:horizontal:hover{border-image: url(:/gui/pointer-F);}"
    "QSlider::handle:horizontal:pressed{border-image: url(:/gui/pointer-D);}"
    "QSlider::handle:horizontal:disabled{border-image: url(:/gui/pointer-X);}"
    "QSlider::add-page:horizontal{margin: 6 8 6 0;border-radius: 2px;border: none;"
    "background: qlineargradient(x1:0.5, y1:0, x2:0.5, y2:1, stop:0 lightgray, stop:1 darkGray);}"
    "QSlider::sub-page:horizontal{margin: 6 0 6 8;border-radius: 2px;border: none;"
    "background: qlineargradient(x1:0.5, y1:0, x2:0.5, y2:1, stop:0 blue, stop:1 darkBlue);}";
// The volume slider has its own look and pointer images, different from the tempo and pitch
// sliders'.
const char *const kVolumeSliderStyle =
    "QSlider:horizontal{padding: 0 5 0 5;}"
    "QSlider::groove:horizontal{height: 6px;margin: 5px 0;border: 1px solid gray;border-bottom: 1px solid "
    "white;border-radius: 4px;}"
    "QSlider::handle:horizontal{width: 19px;margin: -5px -5px;background-position: center center;}"
    "QSlider::handle:horizontal:enabled{background-image: url(:/gui/mainprogress-pointer-U);}"
    "QSlider::handle:horizontal:hover{background-image: url(:/gui/mainprogress-pointer-F);}"
    "QSlider::handle:horizontal:pressed{background-image: url(:/gui/mainprogress-pointer-D);}"
    "QSlider::handle:horizontal:disabled{background-image: url(:/gui/mainprogress-pointer-X);}"
    "QSlider::add-page:horizontal{margin: 5px 0;border: 1px solid gray;border-bottom: 1px solid white;border-radius: "
    "4px;"
    "background: qlineargradient(x1:0.5, y1:0, x2:0.5, y2:1, stop:0 #a0a0a0, stop: 1 #505050);}"
    "QSlider::sub-page:horizontal{margin: 5px 0;border: 1px solid gray;border-bottom: 1px solid white;border-radius: "
    "4px;"
    "background: qlineargradient(x1:0.5, y1:0, x2:0.5, y2:1, stop:0 #3030f0, stop: 1 #3030a0);}";

// Nearest whole hundredth, halves upwards (also below zero).
int toHundredths(float value) { return static_cast<int>(std::floor(static_cast<double>(value) * 100.0 + 0.5)); }

// A fixed-width horizontal gap; the row layouts use it to indent their widgets by a set number of
// pixels.
QSpacerItem *fixedSpacer(int width) { return new QSpacerItem(width, 20, QSizePolicy::Fixed, QSizePolicy::Minimum); }

} // namespace

// Holds the widgets the build methods make and the panel's state between calls: the interval
// direction, the tempo shown and the showingValue guard.
struct EditVideoWidget::EditVideoWidgetImpl
{
    explicit EditVideoWidgetImpl(EditVideoWidget *owner) : q(owner) {}

    EditVideoWidget *q;
    // True: interval buttons set the pitch above the original; false: below. Toggled by
    // plusPitchBtn3, whose caption shows + or - to match.
    bool intervalUp = true;
    QMenu *silenceMenu = nullptr;
    QAction *silenceSectionAction = nullptr;
    QAction *insertSilenceAction = nullptr;

    QVBoxLayout *verticalLayout = nullptr;    // inside the main frame
    QVBoxLayout *verticalLayout_13 = nullptr; // volume row
    // Set while the panel itself moves a slider to show a value.
    bool showingValue = false;
    // Example: a loop played at 300 % leaves 30000 here while the slider stops at its end, 20000.
    int tempo = 10000; // shown, in hundredths: the slider's, or a loop's above its end
    QSlider *tempoSlider = nullptr;
    QSlider *pitchSlider = nullptr;
    QSlider *volumeSlider = nullptr;
    QLabel *tempoLabel = nullptr;
    QLabel *pitchLabel = nullptr;
    QLabel *volume = nullptr;
    QPushButton *plusPitchBtn3 = nullptr;
    QPushButton *silenceBtn = nullptr;
    // The tempo and pitch sections' buttons: steps (+1, +0.01, -0.01, -1),
    // the row of presets or intervals, and reset.
    QList<QPushButton *> tempoSteps;
    QList<QPushButton *> tempoRow;
    QPushButton *resetTempo = nullptr;
    QList<QPushButton *> pitchSteps;
    QList<QPushButton *> pitchRow;
    QPushButton *resetPitch = nullptr;

    // base names the state images; border chooses border-image, stretched over the button, over
    // background-image at its natural size. An invalid size fixes none and leaves the style sheet
    // to size the button, as the loop arrows do.
    QPushButton *imageButton(const QString &name, const QString &base, QSize size, bool border)
    {
        auto *b = new QPushButton(q);
        b->setObjectName(name);
        b->setFlat(true);
        if (size.isValid())
            b->setFixedSize(size);
        b->setStyleSheet(
            ImageStyle::stateImages(QStringLiteral("QPushButton"), base,
                                    border ? QStringLiteral("border-image") : QStringLiteral("background-image")));
        ImageStyle::drawStateImages(b, base, border ? ImageStyle::ImageFit::Stretch : ImageStyle::ImageFit::Natural);
        // Layouts ignore the style's layout item rectangle for this widget and use its geometry,
        // so the fixed sizes set here are what the rows space.
        b->setAttribute(Qt::WA_LayoutUsesWidgetRect);
        return b;
    }

    // position below zero rounds the left corners (first of a row), above zero the right corners
    // (last), zero none, so five buttons side by side read as one bar.
    QPushButton *presetButton(const QString &name, const QString &caption, int position)
    {
        auto *b = new QPushButton(caption, q);
        b->setObjectName(name);
        // All preset and interval buttons are 35 by 18, placed between the 18-pixel spacers at
        // either end of the row in valueSection.
        b->setFixedSize(35, 18);
        QString style = QString::fromLatin1(kPresetStyle);
        if (position < 0)
            style += QStringLiteral("QPushButton{border-top-left-radius: 7;border-bottom-left-radius: 7;}");
        else if (position > 0)
            style += QStringLiteral("QPushButton{border-top-right-radius: 7;border-bottom-right-radius: 7;}");
        b->setStyleSheet(style);
        b->setAttribute(Qt::WA_LayoutUsesWidgetRect);
        return b;
    }

    QLabel *valueLabel(const QString &name, const QString &text)
    {
        auto *l = new QLabel(text, q);
        l->setObjectName(name);
        l->setFixedSize(150, 25);
        l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        l->setMargin(0);
        l->setStyleSheet(QString::fromLatin1(kValueLabelStyle));
        l->setFont(ImageStyle::interfaceFont(12, true));
        l->setAttribute(Qt::WA_LayoutUsesWidgetRect);
        return l;
    }

    // Every section has the same fixed height of 95 and is styled by its own object name through
    // kSectionStyle.
    QFrame *section(const QString &name)
    {
        auto *f = new QFrame(q);
        f->setObjectName(name);
        f->setFrameShape(QFrame::StyledPanel);
        f->setFrameShadow(QFrame::Raised);
        f->setFixedHeight(95);
        f->setStyleSheet(QString::fromLatin1(kSectionStyle).arg(name));
        return f;
    }

    QLabel *scale()
    {
        auto *l = new QLabel(q);
        l->setFixedSize(175, 5);
        l->setStyleSheet(QStringLiteral("border-image: url(:/gui/ticks);\npadding: 0;\nmargin: 0;"));
        l->setAttribute(Qt::WA_LayoutUsesWidgetRect);
        return l;
    }

    // Tempo and pitch share one shape: step buttons on the left, value label,
    // slider, scale and a row of five buttons on the right.
    QFrame *valueSection(const QString &frameName, const QString &prefix, QSlider *&slider, QLabel *&label,
                         const QString &labelText, QPushButton *&reset, QList<QPushButton *> &steps,
                         const QList<QPushButton *> &row)
    {
        QFrame *frame = section(frameName);
        auto *h = new QHBoxLayout(frame);
        h->setSpacing(0);
        h->setContentsMargins(5, 5, 0, 5);
        auto *left = new QVBoxLayout;
        left->setSpacing(3);
        left->setContentsMargins(0, 0, 0, 0);
        // With prefix Tempo these give plusTempoBtn, plusTempoBtn2, minusTempoBtn2 and
        // minusTempoBtn, the names describeButtons looks up; a renamed button loses its tip and
        // accessible name without any error.
        const QStringList names = {QStringLiteral("plus%1Btn"), QStringLiteral("plus%1Btn2"),
                                   QStringLiteral("minus%1Btn2"), QStringLiteral("minus%1Btn")};
        const QStringList images = {QStringLiteral("plusBig"), QStringLiteral("plusSmall"),
                                    QStringLiteral("minusSmall"), QStringLiteral("minusBig")};
        // Appended to steps in this order, which connectTempoAndPitch relies on: index 0 is the
        // big step up, 1 the small one up, 2 the small one down, 3 the big one down.
        for (int i = 0; i < names.size(); ++i) {
            QPushButton *b = imageButton(names[i].arg(prefix), images[i], QSize(19, 18), true);
            left->addWidget(b);
            steps << b;
        }
        h->addLayout(left);

        auto *right = new QVBoxLayout;
        right->setSpacing(0);
        right->setContentsMargins(0, 0, 0, 0);
        auto *r1 = new QHBoxLayout;
        r1->addItem(fixedSpacer(10));
        // Named tempoLabel or pitchLabel; labelText is only the first text, replaced by
        // tempoChanged or pitchChanged on each change.
        label = valueLabel(prefix.toLower() + QStringLiteral("Label"), labelText);
        r1->addWidget(label);
        // Named resetTempoBtn or resetPitchBtn, at its image's natural size; margin and padding
        // are cleared on top of imageButton's sheet.
        reset = imageButton(QStringLiteral("reset%1Btn").arg(prefix), QStringLiteral("Reset"), QSize(25, 24), false);
        reset->setStyleSheet(reset->styleSheet() + QStringLiteral("QPushButton{\nmargin: 0;\npadding: 0;\n}"));
        r1->addWidget(reset);
        r1->addItem(fixedSpacer(10));
        right->addLayout(r1);

        auto *r2 = new QHBoxLayout;
        r2->setContentsMargins(0, 5, 0, 0);
        r2->addItem(fixedSpacer(11));
        // The range and steps are set by the caller after this returns; the slider is handed back
        // through the reference.
        slider = new QSlider(Qt::Horizontal, q);
        slider->setObjectName(prefix.toLower() + QStringLiteral("Slider"));
        slider->setStyleSheet(QString::fromLatin1(kTempoPitchSliderStyle));
        slider->setAttribute(Qt::WA_LayoutUsesWidgetRect);
        r2->addWidget(slider);
        r2->addItem(fixedSpacer(14));
        right->addLayout(r2);

        auto *r3 = new QHBoxLayout;
        r3->setContentsMargins(0, 0, 0, 5);
        r3->addItem(fixedSpacer(7));
        r3->addWidget(scale());
        r3->addItem(fixedSpacer(10));
        right->addLayout(r3);

        auto *r4 = new QHBoxLayout;
        r4->setSpacing(0);
        r4->setContentsMargins(0, 0, 0, 0);
        r4->addItem(fixedSpacer(18));
        // The row's buttons come from the caller with their names and captions; here they are only
        // placed, and the layout moves them into the frame. findChild still finds them there, as
        // it searches all descendants.
        for (QPushButton *b : row)
            r4->addWidget(b);
        r4->addItem(fixedSpacer(18));
        right->addLayout(r4);
        h->addLayout(right);
        return frame;
    }

    // Digit with a raised suffix ("2" + "nd") on an interval button.
    void setPitchBtnLayout(QPushButton *button, const QString &digit, const QString &suffix)
    {
        // The labels are transparent for mouse events so a click on the digit or suffix still
        // reaches the button. These buttons are made with an empty caption, so the labels are all
        // the text they show.
        auto *h = new QHBoxLayout(button);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(0);
        auto *d = new QLabel(digit, button);
        d->setStyleSheet(QStringLiteral("color: white;"));
        d->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        d->setAttribute(Qt::WA_TransparentForMouseEvents);
        h->addWidget(d);
        auto *col = new QVBoxLayout;
        col->setSpacing(0);
        auto *s = new QLabel(suffix, button);
        // The suffix is set in a 6-point font and pushed to the top by the stretch below, so it
        // reads as raised beside the digit.
        QFont small = ImageStyle::interfaceFont(6, false);
        s->setFont(small);
        s->setStyleSheet(QStringLiteral("color: white;"));
        s->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        s->setAttribute(Qt::WA_TransparentForMouseEvents);
        col->addWidget(s);
        col->addStretch();
        h->addLayout(col);
    }

    // Called after each toggle and once when the pitch section is built, so the caption always
    // agrees with intervalUp.
    void updatePitchPlusBtn() { plusPitchBtn3->setText(intervalUp ? QStringLiteral("+") : QStringLiteral("-")); }

    // Tool tips and names for screen readers: most buttons show only an
    // image or an abbreviation. A button's shortcut is named in its tip.
    void describeButtons()
    {
        struct Description
        {
            const char *name;
            QString accessibleName;
            QString toolTip;
        };
        // A name that matches no button is skipped by the loop below without a warning.
        const Description descriptions[] = {
            {"plusTempoBtn", EditVideoWidget::tr("Tempo up 1 %"), EditVideoWidget::tr("Tempo up by 1 %")},
            {"plusTempoBtn2", EditVideoWidget::tr("Tempo up 0.01 %"), EditVideoWidget::tr("Tempo up by 0.01 %")},
            {"minusTempoBtn2", EditVideoWidget::tr("Tempo down 0.01 %"), EditVideoWidget::tr("Tempo down by 0.01 %")},
            {"minusTempoBtn", EditVideoWidget::tr("Tempo down 1 %"), EditVideoWidget::tr("Tempo down by 1 %")},
            {"resetTempoBtn", EditVideoWidget::tr("Reset tempo"),
             EditVideoWidget::tr("Back to the original tempo (100 %)")},
            {"tempo20Btn", EditVideoWidget::tr("Tempo 25 %"), EditVideoWidget::tr("Play at 25 % of the tempo")},
            {"tempo30Btn", EditVideoWidget::tr("Tempo 30 %"), EditVideoWidget::tr("Play at 30 % of the tempo")},
            {"tempo40Btn", EditVideoWidget::tr("Tempo 40 %"), EditVideoWidget::tr("Play at 40 % of the tempo")},
            {"tempo50Btn", EditVideoWidget::tr("Tempo 50 %"), EditVideoWidget::tr("Play at 50 % of the tempo")},
            {"tempo75Btn", EditVideoWidget::tr("Tempo 75 %"), EditVideoWidget::tr("Play at 75 % of the tempo")},
            {"plusPitchBtn", EditVideoWidget::tr("Pitch up a semitone"), EditVideoWidget::tr("Pitch up by a semitone")},
            {"plusPitchBtn2", EditVideoWidget::tr("Pitch up a cent"),
             EditVideoWidget::tr("Pitch up by a cent (a hundredth of a semitone)")},
            {"minusPitchBtn2", EditVideoWidget::tr("Pitch down a cent"),
             EditVideoWidget::tr("Pitch down by a cent (a hundredth of a semitone)")},
            {"minusPitchBtn", EditVideoWidget::tr("Pitch down a semitone"),
             EditVideoWidget::tr("Pitch down by a semitone")},
            {"resetPitchBtn", EditVideoWidget::tr("Reset pitch"), EditVideoWidget::tr("Back to the original pitch")},
            {"plusPitchBtn3", EditVideoWidget::tr("Interval direction"),
             EditVideoWidget::tr("Whether the interval buttons set the pitch above (+) or below (-) the original")},
            {"pitch2ndBtn", EditVideoWidget::tr("Shift by a second"),
             EditVideoWidget::tr("Set the pitch a second (2 semitones) from the original, as +/- shows")},
            {"pitch3rdBtn", EditVideoWidget::tr("Shift by a third"),
             EditVideoWidget::tr("Set the pitch a major third (4 semitones) from the original, as +/- shows")},
            {"pitch4thBtn", EditVideoWidget::tr("Shift by a fourth"),
             EditVideoWidget::tr("Set the pitch a fourth (5 semitones) from the original, as +/- shows")},
            {"pitch5thBtn", EditVideoWidget::tr("Shift by an octave"),
             EditVideoWidget::tr("Oct: set the pitch an octave (12 semitones) from the original, as +/- shows")},
            {"deleteBtn", EditVideoWidget::tr("Delete"), EditVideoWidget::tr("Delete the highlighted section")},
            {"copyBtn", EditVideoWidget::tr("Copy"), EditVideoWidget::tr("Copy the highlighted section")},
            {"volBtn", EditVideoWidget::tr("Volume"),
             EditVideoWidget::tr("Change the volume of the highlighted section or of the whole recording")},
            {"cutBtn", EditVideoWidget::tr("Cut"), EditVideoWidget::tr("Cut the highlighted section")},
            {"pasteBtn", EditVideoWidget::tr("Paste"), EditVideoWidget::tr("Paste at the play position")},
            {"silenceBtn", EditVideoWidget::tr("Silence"),
             EditVideoWidget::tr("Insert silence, or silence the highlighted section")},
            {"startLoopBtn", EditVideoWidget::tr("Loop start"),
             EditVideoWidget::tr("Start a loop at the play position")},
            {"endLoopBtn", EditVideoWidget::tr("Loop end"), EditVideoWidget::tr("End the loop at the play position")},
            {"editLoopBtn", EditVideoWidget::tr("Edit loop"),
             EditVideoWidget::tr("Edit the loop at the play position: name, ends, tempo, pitch, repeats and pause")},
            {"deleteLoopBtn", EditVideoWidget::tr("Remove loop"),
             EditVideoWidget::tr("Remove the loop at the play position")},
            {"prevBtn", EditVideoWidget::tr("Previous loop"), EditVideoWidget::tr("Go to the previous loop")},
            {"nextBtn", EditVideoWidget::tr("Next loop"), EditVideoWidget::tr("Go to the next loop")},
            {"prevBtn2", EditVideoWidget::tr("Previous bookmark"), EditVideoWidget::tr("Go to the previous bookmark")},
            {"nextBtn2", EditVideoWidget::tr("Next bookmark"), EditVideoWidget::tr("Go to the next bookmark")},
        };
        for (const Description &desc : descriptions) {
            auto *b = q->findChild<QAbstractButton *>(QLatin1String(desc.name));
            if (!b)
                continue;
            b->setAccessibleName(desc.accessibleName);
            // setShortcuts has already run, so a button with a key gets it appended in the
            // platform's notation, e.g. the loop start button's tip becomes "Start a loop at the
            // play position (B)".
            const QKeySequence key = b->shortcut();
            b->setToolTip(key.isEmpty() ? desc.toolTip
                                        : EditVideoWidget::tr("%1 (%2)").arg(desc.toolTip,
                                                                             key.toString(QKeySequence::NativeText)));
        }
    }

    // Must follow buildEditSection, which makes silenceBtn. With a menu set, pressing the button
    // opens the menu; its two actions are relayed to signals in connectEditAndLoops.
    void createSilenceMenu()
    {
        insertSilenceAction = new QAction(EditVideoWidget::tr("Insert Silence"), q);
        silenceSectionAction = new QAction(EditVideoWidget::tr("Silence Highlighted Section"), q);
        silenceMenu = new QMenu(q);
        silenceMenu->addAction(insertSilenceAction);
        silenceMenu->addAction(silenceSectionAction);
        silenceBtn->setMenu(silenceMenu);
    }

    // The dark frame that holds the sections, between two stretches; the
    // volume row goes below it.
    QVBoxLayout *buildPanel()
    {
        // The layout is installed on the panel itself; the expanding spacers above and below keep
        // the frame centred vertically when the panel is taller than its minimum.
        auto *outer = new QVBoxLayout(q);
        outer->setObjectName(QStringLiteral("verticalLayout_2"));
        outer->setSpacing(1);
        outer->setContentsMargins(0, 0, 0, 0);
        outer->addItem(new QSpacerItem(20, 9999, QSizePolicy::Minimum, QSizePolicy::Expanding));

        auto *mainFrame = new QFrame(q);
        mainFrame->setObjectName(QStringLiteral("mainFrame"));
        mainFrame->setFrameShape(QFrame::StyledPanel);
        mainFrame->setFrameShadow(QFrame::Raised);
        mainFrame->setStyleSheet(
            QStringLiteral("#mainFrame{\nbackground: #303030;\nborder: 1px solid #303030;\nborder-radius: 5;\n}"));
        auto *v12 = new QVBoxLayout(mainFrame);
        v12->setSpacing(0);
        v12->setContentsMargins(0, 0, 0, 0);
        // The section builders add to this layout in the order they are called, so buildPanel must
        // run before them and their call order is the order on screen.
        verticalLayout = new QVBoxLayout;
        verticalLayout->setSpacing(5);
        verticalLayout->setContentsMargins(10, 10, 10, 10);
        v12->addLayout(verticalLayout);
        outer->addWidget(mainFrame);
        outer->addItem(new QSpacerItem(20, 9999, QSizePolicy::Minimum, QSizePolicy::Expanding));
        return outer;
    }

    void buildTempoSection()
    {
        // The names do not all match the captions: tempo20Btn shows 25 and onTempo20BtnPressed
        // sets 2500, that is 25 %.
        tempoRow = {presetButton(QStringLiteral("tempo20Btn"), QStringLiteral("25"), -1),
                    presetButton(QStringLiteral("tempo30Btn"), QStringLiteral("30"), 0),
                    presetButton(QStringLiteral("tempo40Btn"), QStringLiteral("40"), 0),
                    presetButton(QStringLiteral("tempo50Btn"), QStringLiteral("50"), 0),
                    presetButton(QStringLiteral("tempo75Btn"), QStringLiteral("75"), 1)};
        verticalLayout->addWidget(valueSection(QStringLiteral("frame_4"), QStringLiteral("Tempo"), tempoSlider,
                                               tempoLabel, QStringLiteral("TEMPO: 100%"), resetTempo, tempoSteps,
                                               tempoRow));
        // Slider values are hundredths of a percent: the arrows move 100 (1 %), page steps 1000
        // (10 %).
        tempoSlider->setRange(kTempoMin, kTempoMax);
        tempoSlider->setSingleStep(100);
        tempoSlider->setPageStep(1000);
        tempoSlider->setValue(10000);
        tempoSlider->setTickPosition(QSlider::NoTicks);
        tempoSlider->setTickInterval(100);
    }

    void buildPitchSection()
    {
        // The row's first button is the direction toggle rather than an interval; it is kept in
        // plusPitchBtn3 so its caption can change.
        plusPitchBtn3 = presetButton(QStringLiteral("plusPitchBtn3"), QStringLiteral("+"), -1);
        pitchRow = {plusPitchBtn3, presetButton(QStringLiteral("pitch2ndBtn"), QString(), 0),
                    presetButton(QStringLiteral("pitch3rdBtn"), QString(), 0),
                    presetButton(QStringLiteral("pitch4thBtn"), QString(), 0),
                    presetButton(QStringLiteral("pitch5thBtn"), QStringLiteral("Oct"), 1)};
        for (QPushButton *b : pitchRow)
            b->setFlat(true);
        verticalLayout->addWidget(valueSection(QStringLiteral("frame_3"), QStringLiteral("Pitch"), pitchSlider,
                                               pitchLabel, QStringLiteral("PITCH: 0"), resetPitch, pitchSteps,
                                               pitchRow));
        // One semitone (100 cents) for both single and page steps, with a tick at each semitone on
        // both sides.
        pitchSlider->setRange(kPitchMin, kPitchMax);
        pitchSlider->setSingleStep(100);
        pitchSlider->setPageStep(100);
        pitchSlider->setValue(0);
        pitchSlider->setTickPosition(QSlider::TicksBothSides);
        pitchSlider->setTickInterval(100);
        // Buttons 1 to 3 show their interval as digit and suffix; button 4 keeps its Oct caption
        // and button 0 gets + or - from updatePitchPlusBtn.
        setPitchBtnLayout(pitchRow[1], QStringLiteral("2"), QStringLiteral("nd"));
        setPitchBtnLayout(pitchRow[2], QStringLiteral("3"), QStringLiteral("rd"));
        setPitchBtnLayout(pitchRow[3], QStringLiteral("4"), QStringLiteral("th"));
        updatePitchPlusBtn();
    }

    void buildEditSection()
    {
        // Six buttons in two rows of three below a caption; silenceBtn alone is kept in the Impl,
        // for its menu and setSilenceBtnEnabled.
        QFrame *edit = section(QStringLiteral("frame"));
        auto *v7 = new QVBoxLayout(edit);
        v7->setSpacing(5);
        v7->setContentsMargins(10, 5, 8, 5);
        auto *editCaption = new QLabel(EditVideoWidget::tr("EDIT"), q);
        editCaption->setObjectName(QStringLiteral("label_3"));
        editCaption->setFixedHeight(25);
        editCaption->setAlignment(Qt::AlignCenter);
        editCaption->setStyleSheet(QString::fromLatin1(kCaptionStyle));
        editCaption->setFont(ImageStyle::interfaceFont(12, true));
        editCaption->setAttribute(Qt::WA_LayoutUsesWidgetRect);
        v7->addWidget(editCaption);
        const QSize editSize(57, 22);
        QPushButton *deleteBtn = imageButton(QStringLiteral("deleteBtn"), QStringLiteral("delete"), editSize, false);
        QPushButton *copyBtn = imageButton(QStringLiteral("copyBtn"), QStringLiteral("copy"), editSize, false);
        QPushButton *volBtn = imageButton(QStringLiteral("volBtn"), QStringLiteral("volume"), editSize, false);
        QPushButton *cutBtn = imageButton(QStringLiteral("cutBtn"), QStringLiteral("Cut"), editSize, false);
        QPushButton *pasteBtn = imageButton(QStringLiteral("pasteBtn"), QStringLiteral("paste"), editSize, false);
        silenceBtn = imageButton(QStringLiteral("silenceBtn"), QStringLiteral("silence"), editSize, false);
        silenceBtn->setAttribute(Qt::WA_LayoutUsesWidgetRect, false);
        // The menu's drop-down indicator is emptied so the button shows only its image.
        silenceBtn->setStyleSheet(silenceBtn->styleSheet() + QStringLiteral("::menu-indicator{\nimage: \"\";\n}"));
        for (const QList<QPushButton *> &row :
             {QList<QPushButton *>{deleteBtn, copyBtn, volBtn}, QList<QPushButton *>{cutBtn, pasteBtn, silenceBtn}}) {
            auto *h = new QHBoxLayout;
            h->setSpacing(5);
            h->addItem(fixedSpacer(15));
            for (QPushButton *b : row)
                h->addWidget(b);
            h->addItem(fixedSpacer(15));
            v7->addLayout(h);
        }
        verticalLayout->addWidget(edit);
    }

    // Start and end on the left, the loop and bookmark arrows around their icons in the middle,
    // edit and remove on the right.
    void buildLoopSection()
    {
        const QSize editSize(57, 22);
        QFrame *loops = section(QStringLiteral("frame_2"));
        auto *v8 = new QVBoxLayout(loops);
        v8->setSpacing(5);
        v8->setContentsMargins(10, 5, 8, 5);
        auto *loopCaption = new QLabel(EditVideoWidget::tr("LOOP CONTROLS"), q);
        loopCaption->setObjectName(QStringLiteral("label_4"));
        loopCaption->setFixedHeight(25);
        loopCaption->setAlignment(Qt::AlignCenter);
        loopCaption->setStyleSheet(QString::fromLatin1(kCaptionStyle));
        loopCaption->setFont(ImageStyle::interfaceFont(12, true));
        v8->addWidget(loopCaption);
        QPushButton *startLoopBtn =
            imageButton(QStringLiteral("startLoopBtn"), QStringLiteral("start"), editSize, false);
        QPushButton *endLoopBtn = imageButton(QStringLiteral("endLoopBtn"), QStringLiteral("end"), editSize, false);
        QPushButton *editLoopBtn = imageButton(QStringLiteral("editLoopBtn"), QStringLiteral("edit"), editSize, false);
        QPushButton *deleteLoopBtn =
            imageButton(QStringLiteral("deleteLoopBtn"), QStringLiteral("delete"), editSize, false);
        // The arrows get no fixed size from imageButton; this rule, put in front of their own
        // sheet, holds them at 17 by 22.
        const QString arrowSize =
            QStringLiteral("QPushButton{\nmin-width: 17;\nmax-width: 17;\nmin-height: 22;\nmax-height: 22;\n}");
        auto arrow = [&](const QString &name, const QString &base) {
            QPushButton *b = imageButton(name, base, QSize(), false);
            b->setStyleSheet(arrowSize + b->styleSheet());
            return b;
        };
        QPushButton *prevBtn = arrow(QStringLiteral("prevBtn"), QStringLiteral("left"));
        QPushButton *nextBtn = arrow(QStringLiteral("nextBtn"), QStringLiteral("right"));
        QPushButton *prevBtn2 = arrow(QStringLiteral("prevBtn2"), QStringLiteral("left"));
        QPushButton *nextBtn2 = arrow(QStringLiteral("nextBtn2"), QStringLiteral("right"));
        // The icons between the arrows are labels, not buttons, so they take no clicks.
        auto icon = [&](const QString &name, const QString &image) {
            auto *l = new QLabel(q);
            l->setObjectName(name);
            l->setFixedSize(17, 22);
            l->setStyleSheet(
                QStringLiteral("min-width: 17;\nmax-width: 17;\nmin-height: 22;\nmax-height: 22;\npadding: 0;\n"
                               "border: 0;\nbackground-image: url(:/gui/%1);")
                    .arg(image));
            l->setAttribute(Qt::WA_LayoutUsesWidgetRect);
            return l;
        };
        auto *h16 = new QHBoxLayout;
        h16->setSpacing(5);
        h16->addItem(fixedSpacer(15));
        auto *v11 = new QVBoxLayout;
        v11->addWidget(startLoopBtn);
        v11->addWidget(endLoopBtn);
        h16->addLayout(v11);
        auto *v10 = new QVBoxLayout;
        v10->setSpacing(6);
        auto *h17 = new QHBoxLayout;
        h17->addWidget(prevBtn);
        h17->addWidget(icon(QStringLiteral("label"), QStringLiteral("Lopp-adjust")));
        h17->addWidget(nextBtn);
        auto *h18 = new QHBoxLayout;
        h18->addWidget(prevBtn2);
        h18->addWidget(icon(QStringLiteral("label_2"), QStringLiteral("marker-adjust")));
        h18->addWidget(nextBtn2);
        v10->addLayout(h17);
        v10->addLayout(h18);
        h16->addLayout(v10);
        auto *v9 = new QVBoxLayout;
        v9->addWidget(editLoopBtn);
        v9->addWidget(deleteLoopBtn);
        h16->addLayout(v9);
        h16->addItem(fixedSpacer(15));
        v8->addLayout(h16);
        verticalLayout->addWidget(loops);
    }

    // Volume is in whole percent, 0 to 100, unlike tempo and pitch; the row is returned for the
    // caller to place under the main frame.
    QFrame *buildVolumeRow()
    {
        auto *volumeFrame = new QFrame(q);
        volumeFrame->setObjectName(QStringLiteral("frame_5"));
        volumeFrame->setFrameShape(QFrame::StyledPanel);
        volumeFrame->setFrameShadow(QFrame::Raised);
        volumeFrame->setStyleSheet(QStringLiteral("#frame_5\n{\nborder: 1px solid black;\nborder-radius: 5px;\n}"));
        verticalLayout_13 = new QVBoxLayout(volumeFrame);
        verticalLayout_13->setContentsMargins(5, 1, 5, 1);
        auto *h9 = new QHBoxLayout;
        h9->setSpacing(3);
        auto *volumeIcon = new QLabel(q);
        volumeIcon->setObjectName(QStringLiteral("voumeIcon"));
        volumeIcon->setFixedSize(27, 15);
        volumeIcon->setPixmap(QPixmap(QStringLiteral(":/gui/volume_indicator")));
        h9->addWidget(volumeIcon);
        volume = new QLabel(QStringLiteral("100%"), q);
        volume->setObjectName(QStringLiteral("volume"));
        volume->setMinimumWidth(30);
        h9->addWidget(volume);
        volumeSlider = new QSlider(Qt::Horizontal, q);
        volumeSlider->setObjectName(QStringLiteral("volumeSlider"));
        volumeSlider->setRange(0, 100);
        volumeSlider->setValue(100);
        volumeSlider->setStyleSheet(QString::fromLatin1(kVolumeSliderStyle));
        h9->addWidget(volumeSlider);
        verticalLayout_13->addLayout(h9);
        return volumeFrame;
    }

    // Shortcuts belong to the buttons themselves; the edit commands take the
    // platform's keys (a button holds one: the first).
    void setShortcuts()
    {
        // Every name here is made by buildEditSection or buildLoopSection, which must have run, as
        // button() looks each one up by object name.
        const struct
        {
            const char *name;
            QKeySequence key;
        } keys[] = {{"deleteBtn", QKeySequence(QKeySequence::Delete)},
                    {"cutBtn", QKeySequence(QKeySequence::Cut)},
                    {"copyBtn", QKeySequence(QKeySequence::Copy)},
                    {"pasteBtn", QKeySequence(QKeySequence::Paste)},
                    {"startLoopBtn", QKeySequence(QStringLiteral("B"))},
                    {"endLoopBtn", QKeySequence(QStringLiteral("E"))},
                    {"deleteLoopBtn", QKeySequence(QStringLiteral("Shift+Del"))},
                    {"prevBtn", QKeySequence(QStringLiteral("L"))},
                    {"nextBtn", QKeySequence(QStringLiteral(";"))}};
        for (const auto &k : keys)
            q->button(QLatin1String(k.name))->setShortcut(k.key);
    }
};

EditVideoWidget::EditVideoWidget(QWidget *parent, Qt::WindowFlags flags)
    : QWidget(parent, flags), d(std::make_unique<EditVideoWidgetImpl>(this))
{
    setObjectName(QStringLiteral("EditVideoWidgetClass"));
    setWindowTitle(QStringLiteral("Form"));
    resize(269, 443);
    setMinimumSize(269, 443);
    setMaximumWidth(269);
    // Strips padding and border from every push button in the panel; a button's own style sheet,
    // set in the build methods, takes precedence where it says otherwise.
    setStyleSheet(QStringLiteral("QPushButton{\npadding: 0;\nborder: 0;\n}"));

    // buildPanel returns the outer layout so the constructor can append the volume row after the
    // lower spacer.
    QVBoxLayout *outer = d->buildPanel();
    d->buildTempoSection();
    d->buildPitchSection();
    d->buildEditSection();
    d->buildLoopSection();
    // Added after the lower spacer, so the volume row sits at the bottom of the panel, outside the
    // dark frame.
    outer->addWidget(d->buildVolumeRow());
    d->createSilenceMenu();
    // Before describeButtons, which names each button's shortcut in its tool tip.
    d->setShortcuts();
    d->describeButtons();
    // Connections come last: they take the step and row lists and the menu actions, which must
    // exist by now.
    connectTempoAndPitch();
    connectEditAndLoops();

    // Small screens get tighter margins and spacing and a minimum height of 426 instead of 443.
    if (ScreenRules::isLowResolutionScreen()) {
        d->verticalLayout->setContentsMargins(3, 3, 3, 3);
        d->verticalLayout->setSpacing(3);
        d->verticalLayout_13->setContentsMargins(5, 0, 5, 0);
        d->verticalLayout_13->setSpacing(0);
        setMinimumHeight(426);
    }
}

// Each slider has three paths: valueChanged only updates the label while it moves, sliderReleased
// emits the value at the end of a drag, and actionTriggered emits at once for clicks in the
// groove, keys and the wheel.
void EditVideoWidget::connectTempoAndPitch()
{
    connect(d->tempoSlider, &QSlider::valueChanged, this, &EditVideoWidget::onTempoSliderValueChanged);
    connect(d->tempoSlider, &QSlider::sliderReleased, this, &EditVideoWidget::onTempoSliderReleased);
    connect(d->tempoSlider, &QSlider::actionTriggered, this,
            [this](int action) { sliderStepped(d->tempoSlider, action, &EditVideoWidget::tempoChanged); });
    // Indexes follow the order valueSection filled the steps in: +1, +0.01, -0.01, -1 for tempo,
    // and for pitch a semitone and a cent up, then down.
    connect(d->tempoSteps[0], &QPushButton::clicked, this, &EditVideoWidget::onPlusTempoBtnPressed);
    connect(d->tempoSteps[1], &QPushButton::clicked, this, &EditVideoWidget::onPlusTempoBtn2Pressed);
    connect(d->tempoSteps[2], &QPushButton::clicked, this, &EditVideoWidget::onMinusTempoBtn2Pressed);
    connect(d->tempoSteps[3], &QPushButton::clicked, this, &EditVideoWidget::onMinusTempoBtnPressed);
    connect(d->tempoRow[0], &QPushButton::clicked, this, &EditVideoWidget::onTempo20BtnPressed);
    connect(d->tempoRow[1], &QPushButton::clicked, this, &EditVideoWidget::onTempo30BtnPressed);
    connect(d->tempoRow[2], &QPushButton::clicked, this, &EditVideoWidget::onTempo40BtnPressed);
    connect(d->tempoRow[3], &QPushButton::clicked, this, &EditVideoWidget::onTempo50BtnPressed);
    connect(d->tempoRow[4], &QPushButton::clicked, this, &EditVideoWidget::onTempo75BtnPressed);
    connect(d->resetTempo, &QPushButton::clicked, this, &EditVideoWidget::onTempoResetClicked);
    connect(d->pitchSlider, &QSlider::valueChanged, this, &EditVideoWidget::onPitchSliderValueChanged);
    connect(d->pitchSlider, &QSlider::sliderReleased, this, &EditVideoWidget::onPitchSliderReleased);
    connect(d->pitchSlider, &QSlider::actionTriggered, this,
            [this](int action) { sliderStepped(d->pitchSlider, action, &EditVideoWidget::pitchChanged); });
    connect(d->pitchSteps[0], &QPushButton::clicked, this, &EditVideoWidget::onPlusPitchBtnPressed);
    connect(d->pitchSteps[1], &QPushButton::clicked, this, &EditVideoWidget::onPlusPitchBtn2Pressed);
    connect(d->pitchSteps[2], &QPushButton::clicked, this, &EditVideoWidget::onMinusPitchBtn2Pressed);
    connect(d->pitchSteps[3], &QPushButton::clicked, this, &EditVideoWidget::onMinusPitchBtnPressed);
    connect(d->pitchRow[0], &QPushButton::clicked, this, &EditVideoWidget::onPlusPitchBtn3Pressed);
    connect(d->pitchRow[1], &QPushButton::clicked, this, &EditVideoWidget::onPitch2ndBtnPressed);
    connect(d->pitchRow[2], &QPushButton::clicked, this, &EditVideoWidget::onPitch3rdBtnPressed);
    connect(d->pitchRow[3], &QPushButton::clicked, this, &EditVideoWidget::onPitch4thBtnPressed);
    connect(d->pitchRow[4], &QPushButton::clicked, this, &EditVideoWidget::onPitch5thBtnPressed);
    connect(d->resetPitch, &QPushButton::clicked, this, &EditVideoWidget::onPitchResetClicked);
    // Unlike tempo and pitch, every volume change is emitted as it happens, drag included.
    connect(d->volumeSlider, &QSlider::valueChanged, this, &EditVideoWidget::onVolumeSliderValueChanged);
}

// The edit and loop buttons only report their clicks.
void EditVideoWidget::connectEditAndLoops()
{
    const struct
    {
        const char *name;
        void (EditVideoWidget::*signal)();
    } relays[] = {{"deleteBtn", &EditVideoWidget::deletePressed},
                  {"cutBtn", &EditVideoWidget::cutPressed},
                  {"copyBtn", &EditVideoWidget::copyPressed},
                  {"pasteBtn", &EditVideoWidget::pastePressed},
                  {"volBtn", &EditVideoWidget::volumePressed},
                  {"startLoopBtn", &EditVideoWidget::startLoopPressed},
                  {"endLoopBtn", &EditVideoWidget::endLoopPressed},
                  {"editLoopBtn", &EditVideoWidget::editLoopPressed},
                  {"deleteLoopBtn", &EditVideoWidget::deleteLoopPressed},
                  {"prevBtn", &EditVideoWidget::previousLoopPressed},
                  {"nextBtn", &EditVideoWidget::nextLoopPressed},
                  {"prevBtn2", &EditVideoWidget::previousMarkerPressed},
                  {"nextBtn2", &EditVideoWidget::nextMarkerPressed}};
    // A signal-to-signal connection: the panel re-emits each click under its own name, so
    // listeners need not know the button objects.
    for (const auto &r : relays)
        connect(button(QLatin1String(r.name)), &QPushButton::clicked, this, r.signal);
    // The silence button has no click relay: its choices come from these two menu actions.
    connect(d->insertSilenceAction, &QAction::triggered, this, &EditVideoWidget::insertSilencePressed);
    connect(d->silenceSectionAction, &QAction::triggered, this, &EditVideoWidget::silenceSectionPressed);
}

EditVideoWidget::~EditVideoWidget() = default;

QSlider *EditVideoWidget::tempoSlider() const { return d->tempoSlider; }
QSlider *EditVideoWidget::pitchSlider() const { return d->pitchSlider; }
QSlider *EditVideoWidget::volumeSlider() const { return d->volumeSlider; }
QLabel *EditVideoWidget::tempoLabel() const { return d->tempoLabel; }
QLabel *EditVideoWidget::pitchLabel() const { return d->pitchLabel; }
QLabel *EditVideoWidget::volumeLabel() const { return d->volume; }

// findChild searches all descendants, so buttons inside the section frames are found; it returns
// null when no child has that name.
QPushButton *EditVideoWidget::button(const QString &objectName) const { return findChild<QPushButton *>(objectName); }

// Shows a tempo set from outside, in percent, without emitting it back: 150.0 becomes 15000. While
// the user holds the handle it is ignored, so a drag is not pulled away under the mouse.
void EditVideoWidget::setTempo(float tempo)
{
    if (d->tempoSlider->isSliderDown())
        return;
    tempoChanged(toHundredths(tempo), false);
}

// As setTempo, for pitch in semitones: -2.5 becomes -250 cents.
void EditVideoWidget::setPitch(float pitch)
{
    if (d->pitchSlider->isSliderDown())
        return;
    pitchChanged(toHundredths(pitch), false);
}

void EditVideoWidget::setVolume(float volume)
{
    // Signals are blocked so onVolumeSliderValueChanged does not emit volumeChanged for a value
    // that came from outside; the label is therefore set here.
    d->volumeSlider->blockSignals(true);
    // The slider takes the whole part: 37.5 puts the handle at 37 while the label shows 37.5%.
    d->volumeSlider->setValue(static_cast<int>(volume));
    d->volumeSlider->blockSignals(false);
    d->volume->setText(QStringLiteral("%1%").arg(static_cast<double>(volume), 0, 'g'));
}

// Disabling the button also keeps its menu from opening, since a disabled button takes no presses.
void EditVideoWidget::setSilenceBtnEnabled(bool enabled) { d->silenceBtn->setEnabled(enabled); }

void EditVideoWidget::tempoChanged(int value, bool notify)
{
    // Clamps to the loop range, not the slider's: 30000 is kept and shown as TEMPO: 300% with the
    // handle at 20000, while 1000 becomes 2500.
    value = qBound(kTempoMin, value, kLoopTempoMax);
    d->tempo = value;
    const float tempo = static_cast<float>(value) / 100.0f;
    // 'g' with 6 digits drops trailing zeros: 10000 shows as TEMPO: 100%, 10050 as TEMPO: 100.5%.
    ImageStyle::setTextFitting(d->tempoLabel, QStringLiteral("TEMPO: %1%").arg(static_cast<double>(tempo), 0, 'g', 6));
    {
        // The guard spans only the slider move; with tracking on the move also sets the value,
        // which onTempoSliderValueChanged skips, and the rollback clears the guard at the block's
        // end so the user's next action is heard again.
        const QScopedValueRollback<bool> showing(d->showingValue, true);
        d->tempoSlider->setSliderPosition(qMin(value, kTempoMax));
    }
    // notify is false for values from outside and for a drag in progress, which is emitted on
    // release instead.
    if (notify)
        emit tempoValueChanged(tempo);
}

// A step of the tempo buttons from the tempo shown, no higher than the
// slider's end, but never lowering a loop's tempo above it.
int EditVideoWidget::tempoStep(int hundredths) const
{
    // Example: shown 19950 plus 100 stops at 20000; a loop's 30000 plus 100 stays 30000, as the
    // upper bound is the larger of 20000 and the shown tempo, while minus 100 gives 29900.
    return qBound(kTempoMin, d->tempo + hundredths, qMax(kTempoMax, d->tempo));
}

// While the slider's handle stays at its end, a loop's tempo above it stays.
int EditVideoWidget::tempoAtSlider(int position) const
{
    // Example: with 30000 shown, the handle at 20000 gives 30000; moved to 19900 it gives 19900
    // and the loop's higher tempo is dropped.
    return position >= kTempoMax && d->tempo > kTempoMax ? d->tempo : position;
}

// Pitch keeps no value of its own: the slider's value is the shown pitch, and the step buttons
// read it from there.
void EditVideoWidget::pitchChanged(int value, bool notify)
{
    value = qBound(kPitchMin, value, kPitchMax);
    const float pitch = static_cast<float>(value) / 100.0f;
    // Example: -250 shows as PITCH: -2.5, and 0 as PITCH: 0.
    ImageStyle::setTextFitting(d->pitchLabel, QStringLiteral("PITCH: %1").arg(static_cast<double>(pitch), 0, 'g', 6));
    {
        const QScopedValueRollback<bool> showing(d->showingValue, true);
        d->pitchSlider->setSliderPosition(value);
    }
    if (notify)
        emit pitchValueChanged(pitch);
}

// Intervals are measured from the original pitch, not added to the current one: the third with the
// direction at - gives -400, four semitones down, whatever was set before.
void EditVideoWidget::intervalPressed(int hundredths) { pitchChanged(d->intervalUp ? hundredths : -hundredths, true); }

// A click in the groove, a key or the wheel moves the slider without a
// press and release of its handle: the value is taken at once, as a
// button's is, so that what plays is what the label shows. A drag is taken
// on release.
void EditVideoWidget::sliderStepped(QSlider *slider, int action, void (EditVideoWidget::*update)(int, bool))
{
    // setSliderPosition() reports a move too: only the user's own count.
    if (d->showingValue || action == QAbstractSlider::SliderNoAction || slider->isSliderDown())
        return;
    // The position, not the value: when actionTriggered arrives the position already reflects the
    // action but the value has not caught up.
    const int position = slider->sliderPosition();
    (this->*update)(slider == d->tempoSlider ? tempoAtSlider(position) : position, true);
}

// During a drag this only updates the label and the stored tempo; the tempo is emitted on release.
void EditVideoWidget::onTempoSliderValueChanged(int value)
{
    if (!d->showingValue) // the panel's own moves show their tempo themselves
        tempoChanged(tempoAtSlider(value), false);
}
// If the handle was released at the end while a loop's tempo above 20000 was shown, that tempo is
// emitted rather than 200 %.
void EditVideoWidget::onTempoSliderReleased()
{
    emit tempoValueChanged(static_cast<float>(tempoAtSlider(d->tempoSlider->value())) / 100.0f);
}
// Steps of 100 and 1 hundredths, that is 1 % and 0.01 %, from the tempo shown.
void EditVideoWidget::onPlusTempoBtnPressed() { tempoChanged(tempoStep(100), true); }
void EditVideoWidget::onPlusTempoBtn2Pressed() { tempoChanged(tempoStep(1), true); }
void EditVideoWidget::onMinusTempoBtnPressed() { tempoChanged(tempoStep(-100), true); }
void EditVideoWidget::onMinusTempoBtn2Pressed() { tempoChanged(tempoStep(-1), true); }
// The preset row: 2500 is 25 %, the first button's caption, not the 20 in its name.
void EditVideoWidget::onTempo20BtnPressed() { tempoChanged(2500, true); }
void EditVideoWidget::onTempo30BtnPressed() { tempoChanged(3000, true); }
void EditVideoWidget::onTempo40BtnPressed() { tempoChanged(4000, true); }
void EditVideoWidget::onTempo50BtnPressed() { tempoChanged(5000, true); }
void EditVideoWidget::onTempo75BtnPressed() { tempoChanged(7500, true); }
// 10000 hundredths is 100 %, the original tempo.
void EditVideoWidget::onTempoResetClicked() { tempoChanged(10000, true); }

// Drags only update the label here; the pitch is emitted on release or by sliderStepped.
void EditVideoWidget::onPitchSliderValueChanged(int value) { pitchChanged(value, false); }
void EditVideoWidget::onPitchSliderReleased()
{
    emit pitchValueChanged(static_cast<float>(d->pitchSlider->value()) / 100.0f);
}
// Example: at 1150 cents a semitone up asks for 1250, which pitchChanged clamps to 1200.
void EditVideoWidget::onPlusPitchBtnPressed() { pitchChanged(d->pitchSlider->value() + 100, true); }
void EditVideoWidget::onPlusPitchBtn2Pressed() { pitchChanged(d->pitchSlider->value() + 1, true); }
void EditVideoWidget::onMinusPitchBtnPressed() { pitchChanged(d->pitchSlider->value() - 100, true); }
void EditVideoWidget::onMinusPitchBtn2Pressed() { pitchChanged(d->pitchSlider->value() - 1, true); }
// Flips only the direction of later intervals; the current pitch stays as it is, and nothing is
// emitted.
void EditVideoWidget::onPlusPitchBtn3Pressed()
{
    d->intervalUp = !d->intervalUp;
    d->updatePitchPlusBtn();
}
// Cents from the original: 200 a second, 400 a major third, 500 a fourth, 1200 an octave
// (pitch5thBtn, captioned Oct).
void EditVideoWidget::onPitch2ndBtnPressed() { intervalPressed(200); }
void EditVideoWidget::onPitch3rdBtnPressed() { intervalPressed(400); }
void EditVideoWidget::onPitch4thBtnPressed() { intervalPressed(500); }
void EditVideoWidget::onPitch5thBtnPressed() { intervalPressed(1200); }
void EditVideoWidget::onPitchResetClicked() { pitchChanged(0, true); }

// Emitted for each value while dragging too; setVolume's blocked signals keep outside changes from
// coming back here.
void EditVideoWidget::onVolumeSliderValueChanged(int value)
{
    d->volume->setText(QStringLiteral("%1%").arg(value));
    emit volumeChanged(value);
}

} // namespace TW
