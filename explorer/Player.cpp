/*
 * Plays a sweep through a list of moduli, or a flight between two viewports, one frame at a time.
 * request() posts a job that renders one index, frameReady() passes the result to show() or parks
 * it until m_due fires, and show() puts it on the view and requests the frame that follows. play()
 * ends a flight and fly() ends a sweep before starting, so the two never run together.
 * m_generation ties a delivery to the latest request, and an older one is ignored.
 */
#include "explorer/Player.h"

#include "deliver/Deliver.h"
#include "explorer/ExplorerView.h"

#include <algorithm>
#include <cmath>

namespace explorer {

Player::Player(ExplorerView *view, QObject *parent) : QObject(parent), m_view(view)
{
    m_due.setSingleShot(true);
    connect(&m_due, &QTimer::timeout, this, [this] {
        // Both members are cleared before show() runs, since show() may already request the next
        // frame.
        if (m_waitingIndex >= 0)
            show(std::exchange(m_waitingIndex, -1), std::exchange(m_waiting, QImage()));
    });
    setSweep(m_settings);
}

Player::~Player()
{
    m_frames.cancelAll();
}

void Player::setSweep(const SweepSettings &settings)
{
    // A new frame time, loop, rowsFollow or supersample does not stop the sweep. pause() has to
    // run before m_settings and m_moduli change, because it looks up the modulus of the shown
    // frame in them.
    const bool same = settings.from == m_settings.from && settings.to == m_settings.to
                      && settings.selection == m_settings.selection && !m_moduli.empty();
    // Another list of moduli: the sweep stops where it is first.
    if (!same)
        pause();
    m_settings = settings;
    if (!same)
        m_moduli = motion::moduli(settings.from, settings.to, settings.selection);
}

motion::Sweep Player::sweepPlan(const view::Viewport &viewport) const
{
    motion::Sweep sweep;
    sweep.moduli = m_moduli;
    sweep.style = m_view->state().style;
    sweep.style.samples = m_settings.supersample ? view::MaxSamples : 1;
    if (!m_settings.supersample)
        sweep.style.render = view::Render::Sampled; // one cell a pixel: quick
    sweep.prime = 0; // each modulus's smallest prime factor
    sweep.viewport = viewport;
    sweep.rowsFollow = m_settings.rowsFollow;
    return sweep;
}

std::uint32_t Player::stepFrom(std::uint32_t current, int delta) const
{
    if (m_moduli.empty())
        return current;
    // The searches need m_moduli ascending, but `current` need not be in it: with 2, 3, 5 and
    // current 4, a step forward gives 5 and a step back 3.
    if (delta > 0) {
        const auto next = std::upper_bound(m_moduli.begin(), m_moduli.end(), current);
        if (next != m_moduli.end())
            return *next;
        return m_settings.loop ? m_moduli.front() : current;
    }
    const auto before = std::lower_bound(m_moduli.begin(), m_moduli.end(), current);
    if (before != m_moduli.begin())
        return *std::prev(before);
    return m_settings.loop ? m_moduli.back() : current;
}

bool Player::play(std::uint32_t current)
{
    if (m_moduli.empty())
        return false;
    stopFlight();
    const auto next = std::upper_bound(m_moduli.begin(), m_moduli.end(), current);
    const int index = next == m_moduli.end() ? 0 : int(next - m_moduli.begin());
    m_sweeping = true;
    m_shown = -1;
    // An invalid clock makes frameReady() show the first frame without a wait.
    m_clock.invalidate();
    request(index);
    emit playingChanged();
    return true;
}

void Player::skip(int delta)
{
    if (!m_sweeping)
        return;
    const int count = int(m_moduli.size());
    const int from = m_shown >= 0 ? m_shown : m_next;
    int index = from + delta;
    // When looping over 5 moduli, index -1 becomes 4 and index 5 becomes 0; otherwise the index
    // stays at the end it ran into.
    if (index < 0 || index >= count)
        index = m_settings.loop ? (index + count) % count : std::clamp(index, 0, count - 1);
    request(index);
}

void Player::pause()
{
    if (!m_sweeping)
        return;
    // cancelFrames() leaves m_shown alone, so the frame on the screen can still be reported below.
    // With no frame shown yet there is no modulus to report, and the view is released without
    // paused().
    cancelFrames();
    m_sweeping = false;
    if (m_shown >= 0) {
        const motion::Sweep plan = sweepPlan(m_sweepView);
        emit paused(plan.moduli[std::size_t(m_shown)], plan.stateAt(std::size_t(m_shown)).viewport);
    } else {
        m_view->release(false);
    }
    emit playingChanged();
}

void Player::fly(const view::Viewport &from, const view::Viewport &to, double seconds)
{
    pause();
    stopFlight();
    const auto modulus = m_view->shownModulus();
    if (!modulus || !m_view->colours())
        return;
    // S x F frames, rounded to whole frames, at least 2, as the command line counts them.
    m_plan.emplace(from, to, flightFrames(seconds, FlightFps));
    // Set and reset together with m_plan, which lets request() dereference both. The shared
    // pointer keeps the modulus alive for the whole flight.
    m_flightModulus = modulus;
    m_flightStyle = m_view->state().style;
    m_flightStyle.samples = m_settings.supersample ? view::MaxSamples : 1;
    if (!m_settings.supersample)
        m_flightStyle.render = view::Render::Sampled;
    // The first frame is the view shown, unless the flight starts elsewhere.
    m_shown = from == m_view->viewport() ? 0 : -1;
    // Started before the first frame is rendered, so rendering time counts as flight time.
    m_clock.start();
    request(m_shown + 1);
    emit playingChanged();
}

int Player::flightFrames(double seconds, int fps)
{
    const qint64 ms = std::llround(std::clamp(seconds, 0.0, 600.0) * 1000);
    return motion::flightFrameCount(ms, fps);
}

void Player::stopFlight()
{
    if (!m_plan)
        return;
    cancelFrames();
    // Read before m_plan is reset. A flight stopped before its first frame reports the place of
    // frame 0.
    const view::Viewport at = m_plan->at(std::max(m_shown, 0));
    const bool reached = m_shown == m_plan->frames() - 1;
    m_plan.reset();
    m_flightModulus.reset();
    emit flightEnded(at, reached);
    emit playingChanged();
}

void Player::stopAll()
{
    const bool playing = m_sweeping || m_plan;
    cancelFrames();
    m_sweeping = false;
    m_plan.reset();
    m_flightModulus.reset();
    if (playing) {
        m_view->release(true);
        emit playingChanged();
    }
}

void Player::cancelFrames()
{
    // Outdates a delivery that is already on its way and that cancelAll() can no longer stop.
    ++m_generation;
    m_frames.cancelAll();
    m_due.stop();
    m_waiting = QImage();
    m_waitingIndex = -1;
    m_next = -1;
}

void Player::request(int index)
{
    ++m_generation;
    m_frames.cancelAll();
    m_next = index;
    const quint64 generation = m_generation;
    const pool::CancelToken token;
    // The frames the animations are written from: a sweep's with its label.
    animation::FrameSource frames;
    if (m_sweeping) {
        // Read anew for each frame, so a view moved during the sweep shows from the next request
        // on.
        m_sweepView = m_view->viewport();
        frames = motion::sweepFrames(sweepPlan(m_sweepView), 1, true, token.flag());
    } else {
        frames = motion::flightFrames(*m_flightModulus, m_flightStyle, *m_plan, token.flag());
    }
    m_frames.post(deliver::job(
        this,
        [this, generation, index, frames, token]() -> deliver::Delivery {
            const QImage image = frames(index);
            if (image.isNull() || token.cancelled())
                return {};
            return [this, generation, index, image] { frameReady(generation, index, image); };
        },
        {}, {}, token));
}

void Player::frameReady(quint64 generation, int index, const QImage &image)
{
    if (generation != m_generation)
        return;
    // When the frame is due: a frame time after the last sweep frame, or
    // its place on the flight's clock.
    qint64 due = 0;
    // At 60 frames a second frame 30 is due at 500 ms: ready at 480 ms it waits 20 ms, ready at
    // 510 ms it is shown at once.
    if (m_plan)
        due = qint64(index) * 1000 / FlightFps - m_clock.elapsed();
    else if (m_clock.isValid())
        due = m_settings.frameTimeMs - m_clock.elapsed();
    if (due > 0) {
        m_waiting = image;
        m_waitingIndex = index;
        m_due.start(int(due));
        return;
    }
    show(index, image);
}

void Player::show(int index, const QImage &image)
{
    m_view->hold(image);
    m_shown = index;
    m_next = -1;
    if (m_plan) {
        const int last = m_plan->frames() - 1;
        if (index >= last) {
            stopFlight();
            return;
        }
        // The frame due by the clock, or the next one.
        const int due = int(m_clock.elapsed() * FlightFps / 1000);
        // If frame 12 was shown and the clock stands at 500 ms, frame 30 is next and 13 to 29 are
        // skipped. The upper bound makes sure the last frame, which ends the flight, is not passed
        // over.
        request(std::clamp(due, index + 1, last));
        return;
    }
    m_clock.start();
    emit modulusPlayed(m_moduli[std::size_t(index)]);
    const int count = int(m_moduli.size());
    // After the last modulus without looping, the delayed pause() acts only if that frame is still
    // shown and nothing else was requested, so a skip back in the meantime keeps the sweep going.
    if (index + 1 < count)
        request(index + 1);
    else if (m_settings.loop)
        request(0);
    else
        QTimer::singleShot(m_settings.frameTimeMs, this, [this, index] {
            // The last modulus has had its frame time.
            if (m_sweeping && m_shown == index && m_next < 0)
                pause();
        });
}

} // namespace explorer
