#pragma once

#include "core/OwnThread.h"

#include <QFutureWatcher>
#include <QObject>
#include <QSharedPointer>
#include <QString>

#include <memory>

namespace TW {

class Media;
class OptionsHolder;

// The open of a file chosen by the user, beside the window, for everything
// but a project of the XML form (which ProjectRead reads): its first bytes
// tell what it is; a media file (or the one an old text project names) is
// probed for its sound tracks, the user picks one (a dialog, for two or
// more), the file is converted into the cache (or its conversion taken from
// there), and the converted file is probed and described to libvlc. The
// probes, libvlc's look and the reads run on a thread of its own, the
// conversion from this thread's event loop; between them the object waits
// for nothing. Until finished(true) nothing of the program's project is
// touched: the media and the settings made are the caller's to take then.
//
// stop() gives the open up at any step: a probe or libvlc's look is called
// off, the conversion ended and its unfinished output removed, and nothing
// more is sent. letGo does not wait for the thread; the destructor does, for
// a bounded time (OwnThread). Signals are sent on the thread that made it;
// never delete it from one of them (deleteLater, or letGo, is fine).
class MediaOpen : public QObject
{
    Q_OBJECT

public:
    // Where the open is, for the window to say.
    enum Step {
        Inspecting, // its first bytes read
        Probing,    // its sound tracks found
        Choosing,   // the user picks a sound track
        Converting, // converted into the cache (permille tells how far)
        Loading,    // the converted file probed and described
        Ended,
    };

    explicit MediaOpen(const QString &path, QObject *parent = nullptr);
    ~MediaOpen() override;

    void start();
    void stop();
    // Stops the open and hands it to owner, which deletes it once its
    // thread has let go of it.
    void letGo(QObject *owner);
    QString path() const;
    Step step() const;
    // How far the conversion has come, 0 to 1000; -1 before it.
    int permille() const;

    // After finished(true): the opened media (one track over the converted
    // file, the path opened as its file) and the project's settings for it.
    QSharedPointer<Media> media() const;
    const OptionsHolder &settings() const;
    // After finished(false): why, for the caller to show; empty when the
    // user has been told already (a failed conversion says why itself).
    QString errorString() const;

signals:
    // The file is a project of the XML form: it is read as one.
    void isXmlProject();
    void stepChanged();
    void finished(bool opened);

private:
    void inspected();
    void convert(int audioStream);
    void converted(bool ok);
    void loaded();
    void setStep(Step step);
    void finish(bool opened, const QString &error = QString());

    struct Impl;
    std::unique_ptr<Impl> d;
    QFutureWatcher<void> m_work;
    // Last, so it goes first: its end waits (bounded) for the work.
    OwnThread m_thread;
};

} // namespace TW
