#pragma once

#include "model/ProjectLimits.h"
#include "model/VideoLoop.h"
#include "model/VideoMarker.h"

#include <QByteArray>
#include <QDomDocument>
#include <QString>
#include <QStringList>
#include <QVector>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QXmlStreamAttributes;

namespace TW {

class Media;
class MediaElementReader;
class OptionsHolder;

// Whether a read's stop flag is set (none: never).
inline bool isStopped(const std::atomic<bool> *stop) { return stop && stop->load(std::memory_order_relaxed); }

// How far a read has come, for another thread to show: permille, when
// given, is moved from 0 to 1000. reported, when given, is called with each
// value as it is stored, on the read's thread: a test holds the read there
// to stop it at a moment of its own choosing.
struct ReadProgress
{
    std::atomic<int> *permille = nullptr;
    const std::function<void(int permille)> *reported = nullptr;
    // The share from .. to reached as done of total.
    void set(int from, int to, qint64 done, qint64 total) const;
};

// A project's text read in one pass of a stream reader into a media and
// options (see ProjectReader), with no document of it: a document of
// hundreds of thousands of elements takes seconds to build and many times
// the text's size. The pass checks the shape (the text well formed, as a
// document would have it, and a few levels deep), the root element and its
// version, and reads the media's fragments (MediaElementReader, as
// Media::fromDomElement reads them), the timeline's loops and bookmarks
// into lists, and the few other elements the model keeps (the media's file,
// duration and timeline, the options) each through a document of that one
// element. The first fault is told as a document's read tells it. Nothing
// outside its arguments is touched: no setting of the program, no log.
class ProjectStream
{
public:
    // A loop read, with which of the values that have no usable default its
    // element gave: a loop without its own tempo or pitch plays at the
    // project's (those of the file read, known at its end); one without a
    // start or an end cannot be placed.
    struct LoopGaps
    {
        VideoLoopPtr loop;
        bool tempo = true;
        bool pitch = true;
        bool start = true;
        bool end = true;
    };

    // The message names the project as displayName. stop is looked at every
    // few hundred elements and every few kilobytes of the text.
    ProjectStream(Media &media, OptionsHolder &options, const QString &displayName, const std::atomic<bool> *stop,
                  ReadProgress progress);
    ~ProjectStream();
    ProjectStream(const ProjectStream &) = delete;
    ProjectStream &operator=(const ProjectStream &) = delete;

    // Reads the text into the media and options given. False with a message
    // for the user in error when it is not a project's, or one whose media
    // or options cannot be read; false with error empty once stopped.
    bool read(const QByteArray &content, QString &error);

    // What the read found besides, once it returned true.
    bool mediaSeen() const { return m_mediaSeen; }
    bool optionsSeen() const { return m_optionsSeen; }
    // The attributes the (last) "options" lacks.
    const QStringList &absentOptions() const { return m_absentOptions; }
    // The timeline's loops and bookmarks in the order of the text, and the
    // first value among them that does not fit, as who holds it.
    const QVector<VideoLoopPtr> &loops() const { return m_loops; }
    const QVector<LoopGaps> &loopGaps() const { return m_loopGaps; }
    const QVector<VideoMarkerPtr> &bookmarks() const { return m_bookmarks; }
    const QString &listsUnfit() const { return m_listsUnfit; }

    // The refusal of a value out of range, or of a text that is no number
    // (which says why itself).
    static QString outOfRange(const QString &displayName, const QString &problem);

private:
    void startElement(const QString &tag, const QString &written, const QXmlStreamAttributes &attributes);
    void endElement(const QString &tag);
    void readRoot(const QString &written, const QXmlStreamAttributes &attributes);
    void readOptions(const QXmlStreamAttributes &attributes);
    void readListItem(const QString &list, const QXmlStreamAttributes &attributes);
    QDomElement elementOf(const QString &tag, const QXmlStreamAttributes &attributes);

    Media &m_media;
    OptionsHolder &m_options;
    const QString m_displayName;
    const std::atomic<bool> *m_stop;
    const ReadProgress m_progress;
    // The tags open, in lower case, the root's first.
    QStringList m_path;
    // The first fault of the root or its children, told once the whole text
    // is known to be well formed; nothing more is read into the model then.
    QString m_fault;
    std::unique_ptr<MediaElementReader> m_mediaReader;
    QDomDocument m_scratch;
    bool m_mediaSeen = false;
    bool m_optionsSeen = false;
    QStringList m_absentOptions;
    QVector<VideoLoopPtr> m_loops;
    QVector<LoopGaps> m_loopGaps;
    QVector<VideoMarkerPtr> m_bookmarks;
    QString m_listsUnfit;
    // The fragments, loops and bookmarks met, those past their bounds too.
    qint64 m_fragments = 0;
    qint64 m_loopsMet = 0;
    qint64 m_bookmarksMet = 0;
    // The bound passed first, if any: past it nothing more is made, and the
    // refusal names how many the text holds.
    std::optional<ProjectLimits::Counted> m_passed;
    // Counts one item more against its bound; false once past it.
    bool withinBound(ProjectLimits::Counted bound, qint64 &met);
};

} // namespace TW
