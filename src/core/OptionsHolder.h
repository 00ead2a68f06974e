#pragma once

#include <QObject>
#include <QSize>
#include <QString>
#include <QStringList>

#include <utility>

class QDataStream;
class QDebug;
class QDomDocument;
class QDomElement;

namespace TW {

// The values that belong to the open project: the opened media's
// properties, the output format, the project tempo, pitch and volume, the
// zoom limits, the export working folder and the output aspect ratio.
// One live object through Singleton<OptionsHolder>::instance(); saved as the
// project file's "options" element. Anyone may read the members; they are
// written by the opening path while it loads a file and otherwise only by
// the project (model/Project), which announces each change.
class OptionsHolder : public QObject
{
    Q_OBJECT

public:
    OptionsHolder();
    // Every member at its default but the export folder, given: no setting
    // of the program is read (the default folder is the cache's), so that
    // any thread may make one.
    explicit OptionsHolder(const QString &exportFolder);
    OptionsHolder(const OptionsHolder &other);
    OptionsHolder &operator=(const OptionsHolder &other);
    ~OptionsHolder() override;

    // Every member back to its default.
    void reset();

    float getProjectVolume() const { return m_volume; }
    void setProjectVolume(float volume) { m_volume = volume; }
    float getProjectTempo() const { return m_tempo; }
    void setProjectTempo(float tempo) { m_tempo = tempo; }
    float getProjectPitch() const { return m_pitch; }
    void setProjectPitch(float pitch) { m_pitch = pitch; }
    // The first setting outside the range the program can work with, as
    // "name=value" (empty when every one is usable). A project whose
    // settings are not usable is refused rather than played; a property of
    // the opened media that ffmpeg did not report (written as -1) is not
    // known, which is usable.
    QString rangeProblem() const;

    float getMinZoom() const { return m_minZoom; }
    float getMaxZoom() const { return m_maxZoom; }
    // (max - min) / steps; a step count below 1 counts as the default 20.
    float getZoomStep() const;

    // An element named tagName carrying every member as an attribute.
    QDomElement toDomElement(QDomDocument doc, const QString &tagName) const;
    // Those attributes, names and texts, in the order a project file has
    // them.
    QList<std::pair<QString, QString>> formAttributes() const;
    // Reads every attribute present; absent ones keep their values, texts
    // that do not parse read as 0. Returns the first such text as a refusal
    // naming it ('fps="x", which is not a number'; a whole-number setting
    // written "1e3" or "1.5" is one too), empty when every text is a number
    // of its kind: a project that holds one is refused. Nothing is logged:
    // a project's reader calls it on any thread.
    QString fromDomElement(const QDomElement &element);
    // The attributes of the written form that the element lacks (a project
    // written elsewhere or by hand): the reader leaves those members at their
    // defaults, and the opening path gives the ones the media tells (its
    // channels, picture size and rate) the media's own values.
    static QStringList absentAttributes(const QDomElement &element);
    // The same with the names of form's written form (those of any holder):
    // no holder is made, which would read the program's settings.
    static QStringList absentAttributes(const QDomElement &element, const OptionsHolder &form);

    int m_originalvideoWidth;
    int m_originalvideoHeight;
    float m_originalfps;
    int m_originalnumChannels;
    int m_originalvideoBitRate;
    int m_originalaudioSampleRate;
    int m_videoWidth;
    int m_videoHeight;
    float m_fps;
    int m_numChannels;
    int m_videoBitRate;
    int m_audioBitRate;
    int m_audioSampleRate;
    float m_volume;
    float m_pitch;
    float m_tempo;
    float m_minZoom;
    float m_maxZoom;
    int m_numZoomSteps;
    QString m_exportTempDirPath;
    QSize m_aspectRatio;

private:
    void resetValues();
    void copyFrom(const OptionsHolder &other);
};

QDataStream &operator<<(QDataStream &stream, const OptionsHolder &options);
QDataStream &operator>>(QDataStream &stream, OptionsHolder &options);
QDebug operator<<(QDebug debug, const OptionsHolder &options);

} // namespace TW
