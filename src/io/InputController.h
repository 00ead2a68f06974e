#pragma once

#include "core/AudioTrackInfo.h"
#include "core/VideoInputFile.h"

#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QVector>

#include <atomic>
#include <functional>
#include <memory>

class QDialog;

class QWidget;

namespace TW {

class Media;
class MediaTrack;
class OptionsHolder;
class MediaTrackFactory;

// Turns one path into the content of the current project: an XML project,
// a project of the old text form, or a media file, told apart by the first
// bytes of the file. A media file is probed, converted once into the
// conversion cache behind a modal progress dialog, and appended as one track;
// an XML project has the files of its tracks found again.
//
// One controller serves one load: make it for a path and a media, call exec
// once, destroy it. exec runs the whole load in a row, on the calling thread;
// the window's open runs its steps beside the window instead (ProjectRead,
// ProjectMediaOpen, MediaOpen) and takes the rest from here (adoptFound and
// the steps below).
class InputController : public QObject
{
    Q_OBJECT

public:
    // How a load talks to the user. The dialogs live above this layer, so the
    // application installs them at start-up (TrackSelectionDialog does it)
    // and tests install stand-ins. An empty member falls back to the
    // behaviour noted with it.
    struct Interaction
    {
        // Picks one of two or more audio tracks; returns an index into the
        // list. Unset: the first track.
        std::function<int(const QVector<AudioTrackInfo> &)> chooseAudioTrack;
        // Makes the modal dialog shown while a conversion of exec's load
        // runs (the caller owns it; the window's opens show theirs in the
        // opening bar). It must offer the slots setMessage(QString) and
        // setProgress(int) and the signal cancelled(). Unset or null: the
        // conversion runs without a dialog.
        std::function<QDialog *()> makeProgressDialog;
        // Asks for a file to replace a project's missing source (given with
        // its full path); empty when the user gives none. Unset: a file
        // dialog over the main window.
        std::function<QString(const QString &missingSource)> findMissingFile;
        // Shows an information box with a title and a text. Unset: a message
        // box over the main window.
        std::function<void(const QString &title, const QString &text)> inform;
        // Shows a warning box: something went wrong that the user should
        // act on. Unset: inform when that is set, else a warning box over
        // the main window.
        std::function<void(const QString &title, const QString &text)> warn;
        // The main window, parent of the default boxes and file dialog.
        // Unset: no parent.
        std::function<QWidget *()> dialogParent;
    };

    static void setInteraction(const Interaction &interaction);
    static Interaction interaction();

    // True while some controller's exec runs. Events are processed while a
    // conversion runs, so another open may be asked for meanwhile; exec
    // refuses it.
    static bool isBusy();

    // The load fills settings with what it reads (the project's values, the
    // opened file's properties); without one, the settings singleton.
    InputController(const QString &path, QSharedPointer<Media> media, OptionsHolder &settings);
    InputController(const QString &path, QSharedPointer<Media> media);
    ~InputController() override;

    // Loads the path into the media and the per-project settings; true on
    // success. With projectsOnly anything but an XML project is refused;
    // with checkMedia the files of a project's tracks are found again
    // (converted anew or asked for when missing). The factory may be null.
    bool exec(MediaTrackFactory *factory, bool projectsOnly, bool checkMedia);

    // The slow part of opening a project of the XML form, for any thread:
    // reads the file at path into media and settings, touching nothing
    // else of the program's and logging nothing (see ProjectReader::read
    // for what of Qt's it reaches; the file is read through QFile). absent
    // receives the settings the file lacks; stop ends the read early, also
    // while the file is read. False with a message in error. bytes, when
    // given, receives the file's size once it is opened, else -1.
    static bool readProject(const QString &path, Media &media, OptionsHolder &settings, QStringList &absent,
                            QString &error, const std::atomic<bool> *stop, std::atomic<int> *permille = nullptr,
                            qint64 *bytes = nullptr);
    // Logs what a readProject of path came to, on the thread that takes its
    // result: the file opened (its size and what it holds) or not opened.
    static void logRead(const QString &path, qint64 bytes, const Media &media);
    // Makes what readProject read into this controller's media the loaded
    // project, as exec does after reading it: the sources are resolved,
    // the settings taken and, with checkMedia, the files found again (a
    // conversion waited for here, behind the progress dialog).
    bool adoptRead(const OptionsHolder &readSettings, const QStringList &absent, bool checkMedia);
    // The same for a project whose media were found beside the window
    // since its read (ProjectMediaOpen, which settings come from): no file
    // is looked at; a track still unloaded, or a span its file does not
    // hold, fails the load with why.
    bool adoptFound(const OptionsHolder &settings, const QStringList &absent);

    // Why the last exec failed, for the caller to show. Empty after success
    // and when the user has already been told (a cancelled or failed
    // conversion, a cancelled search for a missing file).
    QString errorString() const;
    // Whether the last load ended because the user cancelled it (a
    // conversion, the search for a missing file) or the program is ending.
    bool wasCancelled() const;

    // The steps of a media file's load, for an open that runs them one at a
    // time beside the window (MediaOpen); exec runs them in a row.
    //
    // The source's audio streams: as recorded with its conversion in the
    // cache folder, else probed (stop ends the probe). For any thread.
    static QVector<AudioTrackInfo> audioTracksOf(const QString &source, const QString &cacheFolder,
                                                 const std::atomic<bool> *stop);
    // The track the user takes of them (a choice is asked for two or
    // more), its channels put into settings. Returns the source's stream to
    // convert as the sound: -1 for the first one, or when there is none.
    static int chooseAudioTrack(const QVector<AudioTrackInfo> &tracks, OptionsHolder &settings);
    // What a finished conversion says of the media, into settings.
    static void takeConversion(const VideoInputFile &converted, OptionsHolder &settings);
    // A track over a converted file (probed, described to libvlc), pictures
    // counted at sourceRate; projectRate counts a file without pictures.
    // For any thread; null once stop is set.
    static QSharedPointer<MediaTrack> trackOfConversion(const QString &convertedPath, double projectRate,
                                                        float sourceRate, const std::atomic<bool> *stop);
    // The converted file's own id of its sound stream.
    static int convertedAudioTrackId(const QString &convertedFile, const std::atomic<bool> *stop);
    // Shows a warning as the load's own are shown (the installed hook, else
    // a box over the main window).
    static void warnUser(const QString &title, const QString &text);
    // Shows an information box the same way.
    static void informUser(const QString &title, const QString &text);
    // Asks the user for a file in place of a project's missing source (the
    // installed hook, else the file dialog starting beside the project);
    // empty when the user gives none. Nothing is read of the answer.
    static QString askForMissingFile(const QString &missingSource, const QString &projectPath);

public slots:
    // The progress dialog's Cancel: the conversion is stopped and leaves
    // nothing of its output.
    void handleVideoConversionCancelled();

private:
    // Runs one load, refused while another runs (isBusy).
    bool runLoad(const std::function<bool()> &load);

    class InputControllerImpl;
    std::unique_ptr<InputControllerImpl> d;
};

} // namespace TW
