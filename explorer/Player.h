#ifndef EXPLORER_PLAYER_H
#define EXPLORER_PLAYER_H

// The explorer's motion: sweeps through moduli and flights between views,
// played in the view from the same plans as the animations written to files
// (motion/Motion.h).
//
// Every frame is rendered whole off the user-interface thread (the picture a
// still export of its view would give) and only then handed to the view,
// which shows it in place of its tiles (ExplorerView::hold): the screen never
// shows a mix of two moduli or two views. A sweep shows each frame once it
// has been rendered and the frame time since the frame before has passed, so
// a late frame is waited for. A flight shows the frame due by the clock: a
// frame that came late is shown at once and the frames that fell behind are
// skipped. When the motion ends the view takes the last frame's modulus and
// place, and releases the frame once its own tiles are complete.

#include "motion/Motion.h"
#include "pool/Pool.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <optional>
#include <vector>

namespace explorer {

class ExplorerView;

// What a sweep visits and how.
struct SweepSettings
{
    std::uint32_t from = 2;
    std::uint32_t to = 100;
    motion::Selection selection = motion::Selection::All;
    int frameTimeMs = 500;   // 16 .. 5000
    bool loop = false;
    int rowsFollow = 0;      // 0: the view is kept; 1, 2, 3: rows 0 .. m^j - 1
    bool supersample = false; // one sample per pixel unless chosen
};

class Player : public QObject
{
    Q_OBJECT

public:
    // The flights' frames per second on the screen.
    static constexpr int FlightFps = 60;
    static constexpr int MinFrameTime = 16;
    static constexpr int MaxFrameTime = 5000;

    explicit Player(ExplorerView *view, QObject *parent = nullptr);
    ~Player() override;

    void setSweep(const SweepSettings &settings);
    const SweepSettings &sweep() const { return m_settings; }
    // The moduli the sweep visits, in order.
    const std::vector<std::uint32_t> &moduli() const { return m_moduli; }
    // The sweep's plan for a picture of `viewport` in the view's colours
    // (its size and place; the rows may follow the modulus).
    motion::Sweep sweepPlan(const view::Viewport &viewport) const;

    // The modulus of the sweep one step from `current` either way (delta 1
    // or -1), going round when the sweep loops; `current` where there is
    // none.
    std::uint32_t stepFrom(std::uint32_t current, int delta) const;

    bool sweeping() const { return m_sweeping; }
    // Plays from the modulus after `current` (from the first where
    // `current` is the last or outside the sweep). False where the sweep
    // visits no modulus.
    bool play(std::uint32_t current);
    // Moves the sweep to the next or previous modulus while it plays.
    void skip(int delta);
    // Stops the sweep on the frame shown; paused() tells which.
    void pause();

    bool flying() const { return m_plan.has_value(); }
    // Flies from `from` to `to` (both of the view's size) in `seconds`,
    // in the view's colours.
    void fly(const view::Viewport &from, const view::Viewport &to, double seconds);
    // The flight's frames for these seconds at `fps`, as the command line
    // counts them: S x F rounded to whole frames, at least 2.
    static int flightFrames(double seconds, int fps);
    // Stops the flight on the frame shown; flightEnded() tells where.
    void stopFlight();
    // Stops whatever plays where the view is, without paused() or
    // flightEnded() (another modulus is chosen, the window closes).
    void stopAll();

signals:
    // A sweep frame of this modulus is on the screen.
    void modulusPlayed(std::uint32_t modulus);
    // The sweep stopped on this modulus, with the view its frame showed.
    void paused(std::uint32_t modulus, const view::Viewport &viewport);
    // A flight stopped at this view (the target when it was reached).
    void flightEnded(const view::Viewport &at, bool reached);
    // Playing started or stopped.
    void playingChanged();

private:
    void request(int index);
    void frameReady(quint64 generation, int index, const QImage &image);
    void show(int index, const QImage &image);
    void cancelFrames();

    ExplorerView *m_view;
    SweepSettings m_settings;
    std::vector<std::uint32_t> m_moduli;

    bool m_sweeping = false;
    view::Viewport m_sweepView; // the viewport the sweep plays at
    std::optional<motion::FlightPlan> m_plan;
    std::shared_ptr<const residue::Modulus> m_flightModulus;
    view::Style m_flightStyle;

    quint64 m_generation = 0;
    int m_shown = -1;    // the index shown last, -1 before the first
    int m_next = -1;     // the index asked for
    QElapsedTimer m_clock; // since the flight started, or the last sweep frame
    QTimer m_due;          // a frame that came early waits for its time
    QImage m_waiting;
    int m_waitingIndex = -1;

    // Declared last, so destroyed first: waits for the frame being rendered.
    pool::Queue m_frames{ pool::Priority::High };
};

} // namespace explorer

#endif
