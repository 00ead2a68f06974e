#pragma once

#include "core/OwnThread.h"

#include <QFutureWatcher>
#include <QObject>
#include <QSharedPointer>
#include <QString>

#include <functional>
#include <memory>

namespace TW {

class Media;
class OptionsHolder;

// The part of a project's open that its read leaves to others: every track
// whose file was not at hand (ProjectRead loads those that are) is found
// again, beside the window. Its converted file is looked for in the cache
// once more (an earlier track's conversion may have made it); else its
// source, when that is there, is converted anew into the cache; else the
// user is asked for a file in its place (a file dialog), which is looked at
// and probed for its sound tracks, one of them taken (a dialog, for two or
// more) and converted. A converted file is then probed and described to
// libvlc. The looks at files, the probes and libvlc's run on a thread of
// its own, a conversion (ImportConversion) from this thread's event loop;
// the dialogs are asked on this thread between the steps, and otherwise the
// object waits for nothing. The media and the settings are touched by
// nobody else until finished: they are the caller's to take then.
//
// stop() gives it up at any step: a probe or libvlc's look is called off,
// a conversion ended and its unfinished output removed, and nothing more is
// sent. letGo does not wait for the thread; the destructor does, for a
// bounded time (OwnThread). Signals are sent on the thread that made it;
// never delete it from one of them (deleteLater, or letGo, is fine).
class ProjectMediaOpen : public QObject
{
    Q_OBJECT

public:
    // Where it is, for the window to say.
    enum Step {
        Looking,    // a track's file looked for in the cache, and its source
        Asking,     // the user asked for a file in place of a missing source
        Probing,    // the file given looked at and its sound tracks found
        Choosing,   // the user picks one of its sound tracks
        Converting, // a source converted into the cache (permille tells how far)
        Loading,    // the converted file probed and described
        Ended,
    };

    // projectPath: the project's file (the missing file's search starts
    // beside it). media: what the read made of it, its sources absolute;
    // settings: what the read took from the file, which a sound track
    // chosen changes (its channels); both are kept as they are until
    // finished.
    ProjectMediaOpen(const QString &projectPath, QSharedPointer<Media> media, const OptionsHolder &settings,
                     QObject *parent = nullptr);
    ~ProjectMediaOpen() override;

    // Whether the media holds a track that is not loaded.
    static bool needed(const Media &media);

    void start();
    void stop();
    // Stops it and hands it to owner, which deletes it once its thread has
    // let go of it.
    void letGo(QObject *owner);
    Step step() const;
    // How far the running conversion has come, 0 to 1000; -1 outside one.
    int permille() const;
    // The file the step is about: the source converted, the file looked at,
    // the missing source asked for.
    QString file() const;

    // After finished(true): every track loaded that could be (one that
    // could not is left unloaded: the caller refuses the project), and the
    // settings with the sound tracks chosen.
    QSharedPointer<Media> media() const;
    const OptionsHolder &settings() const;
    // After finished(false): the user gave no file for a missing source
    // (and was told that the open is cancelled). Otherwise a conversion
    // failed, which the user was told too.
    bool wasCancelled() const;

signals:
    void stepChanged();
    // A conversion begins that is not in the cache already: it takes a
    // while, and a progress is worth showing.
    void converting();
    void finished(bool found);

private:
    void next();
    void looked();
    void ask(const QString &unusable);
    void probed();
    void convert(const QString &source, int audioStream, bool probedAudio);
    void converted(bool ok);
    void loaded();
    void run(Step step, const std::function<void()> &work);
    void setStep(Step step);
    void finish(bool found);

    struct Impl;
    std::unique_ptr<Impl> d;
    QFutureWatcher<void> m_work;
    // Last, so it goes first: its end waits (bounded) for the work.
    OwnThread m_thread;
};

} // namespace TW
