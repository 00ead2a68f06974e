#pragma once

#include <QByteArray>

#include <optional>

namespace TW {

// How much sound the device keeps buffered ahead of the sound server's sink:
// its target (the stream's own queue; the sink is asked to take one request
// at a time, kRequestUs, and adds that). It starts short, so that a change of
// tempo or pitch is heard soon, but never shorter than the sink's block and a
// late request need: a sink takes its sound in blocks (a timer-driven sink,
// a graph's quantum, a Bluetooth link), and the server's request for the next
// block must reach the device and be answered before the queue runs out.
// When the device runs dry all the same (its thread or the sound server was
// kept from running for longer than the buffer lasts, and the ear heard a
// gap) the target doubles, up to a bound, so that a busy machine is heard to
// gap once rather than every few seconds. What an underrun taught is kept
// while the machine stays busy, and from one play to the next: the target
// shrinks only after a spell of playing (pauses do not count) in which the
// device never ran dry and the machine was never seen busy (a minute at
// first), halving towards the start; each time it runs dry again the spell
// needed before the next halving doubles, so a machine that keeps being busy
// keeps the larger buffer for longer and longer. Seeing the machine busy
// never lowers the target: it only raises it to the busy start.
//
// Times are monotonic microseconds handed in by the caller (the sound
// thread, or a test's own clock); the class holds no clock and no lock.
class DeviceBuffer
{
public:
    // What the device asks for at a time, and what the sink is asked to
    // take at a time (its latency).
    static constexpr qint64 kRequestUs = 10000;
    // How late the server's request for more may come, on an idle machine,
    // and still find sound queued: at a pipe sink paced by the clock the
    // requests came up to 114 ms apart where 30 were due (a server thread
    // that runs as any other, late by up to 84 ms), and a device keeping
    // 80 ms, of which the sink took 30 at a time, ran dry at the first
    // play of one session in three.
    static constexpr qint64 kLateUs = 100000;
    // The start for a sink that takes one request at a time: a tempo change
    // is heard after about this long and the sink's block on an idle
    // machine. Below it the device also pads a short source with silence.
    static constexpr qint64 kStartUs = kRequestUs + kLateUs;
    // The start on a busy machine (threads kept waiting for a core): there
    // the first second of play, when the decoders and the stretcher start,
    // ran dry at 80 ms (a 60 ms gap beside stress-ng's CPU, memory and disk
    // workers, load 11-44 on 8 cores, without real-time scheduling) where a
    // player keeping about 100 ms did not; and beside as many CPU workers as
    // cores the sound server's requests came up to 154 ms apart, so that
    // 160 ms still ran dry where 320 ms held. It is the bound: a busy
    // machine starts with all the buffer an underrun could teach.
    static constexpr qint64 kBusyStartUs = 320000;
    // The bound: beside compiles and test runs (load 50-120 on 8 cores),
    // threads without real-time scheduling were woken up to 120 ms late,
    // and the device at the start gapped for up to 150 ms at a time (late
    // by some 200 ms); at 320 ms it played on. It is also what the sound's
    // reader keeps made ahead of the device (AudioFeed, about 300 ms): a
    // device asked for 640 ms took more at a time than was made and ran dry
    // every 300 ms on an idle machine.
    static constexpr qint64 kBoundUs = kBusyStartUs;
    // Playing this long with no underrun, on a machine not seen busy,
    // halves the target; doubled by each underrun after the first, up to
    // kLongestQuietUs. (At 30 s, with the spell counted from the underrun
    // alone, a machine that stayed busy gave its grown buffer back while
    // still busy and ran dry again at once.)
    static constexpr qint64 kQuietUs = 60000000;
    static constexpr qint64 kLongestQuietUs = 600000000;

    // The start for a sink that takes blockUs at a time (the latency the
    // server configured for it; not known: one request): that block and a
    // late request's worth more, within the bound.
    static qint64 startFor(qint64 sinkBlockUs);

    qint64 targetUs() const { return m_target; }
    int underruns() const { return m_underruns; }

    qint64 startUs() const { return m_start; }
    qint64 sinkBlockUs() const { return m_block; }

    // The sink takes blockUs at a time, as the server told: the start
    // becomes startFor(blockUs), and a target below it is raised to it.
    // True when the target grew.
    bool setSinkBlock(qint64 blockUs);
    // The device ran dry at nowUs. True when the target grew.
    bool underrun(qint64 nowUs);
    // The device plays on at nowUs (asked for more). True when the target
    // shrank. It never shrinks below the start in force.
    bool playing(qint64 nowUs);
    // The device stopped playing at nowUs (a pause, a stop, its end), and
    // started again at a later nowUs: the time between is no part of a
    // quiet spell, so what an underrun taught is there at the next play.
    void stopped(qint64 nowUs);
    void started(qint64 nowUs);
    // Whether the machine is busy at nowUs: a busy one starts at (and
    // shrinks back no further than) kBusyStartUs, and a busy moment starts
    // the quiet spell afresh. True when the target grew; never lowers it.
    bool setBusy(bool busy, qint64 nowUs);

    // Whether the kernel's CPU pressure report (the text of
    // /proc/pressure/cpu) shows a busy machine: some runnable thread kept
    // waiting for a core for at least kBusyPressurePercent of the last ten
    // seconds. Unset where the text holds no such figure.
    static constexpr double kBusyPressurePercent = 10.0;
    static std::optional<bool> busyFromPressure(const QByteArray &report);
    // Whether the kernel's load report (the text of /proc/loadavg) shows a
    // busy machine of `cores` cores: as many threads runnable at this moment
    // as it has cores (the reading thread among them), or a load over the
    // last minute as high. Unset where the text is not such a report.
    static std::optional<bool> busyFromLoad(const QByteArray &report, int cores);
    // Whether this machine is busy now, by the two reports above: threads
    // kept waiting for a core, or as many runnable as there are cores.
    static bool machineBusy();

private:
    qint64 m_block = kRequestUs;
    qint64 m_start = kStartUs;
    bool m_busy = false;
    qint64 m_target = kStartUs;
    qint64 m_floor = kStartUs;
    qint64 m_quiet = kQuietUs;
    qint64 m_since = -1;     // the last underrun or change of target
    qint64 m_stoppedAt = -1; // since when the device stands, -1 playing
    int m_underruns = 0;
};

} // namespace TW
