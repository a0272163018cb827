/*
 * A Qt Quick item that paints peak values as vertical lines and turns horizontal drags into a
 * millisecond offset. Setters store a property, signal and repaint; paint reads displayOffsetMs,
 * which follows the drag preview while dragging. A drag is dragStart, any number of dragUpdate or
 * dragUpdateByMs calls, then dragEnd, which reports the result through offsetEdited and leaves
 * offsetMs for the owner to set.
 */
#include "features/dubbing/widgets/waveform_item.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

WaveformItem::WaveformItem(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(false);
}

QVariantList WaveformItem::peaksList() const
{
    QVariantList out;
    out.reserve(m_peaks.size());
    for (const int p : m_peaks)
        out.append(p);
    return out;
}

void WaveformItem::setPeaksList(const QVariantList &peaks)
{
    QList<int> values;
    values.reserve(peaks.size());
    for (const QVariant &p : peaks)
        values.append(p.toInt());
    setPeaks(std::move(values));
}

void WaveformItem::setPeaks(QList<int> peaks)
{
    if (peaks == m_peaks)
        return;
    m_peaks = std::move(peaks);
    Q_EMIT peaksChanged();
    update();
}

void WaveformItem::setPeaksPerSecond(int value)
{
    if (value == m_peaksPerSecond)
        return;
    m_peaksPerSecond = value;
    Q_EMIT geometryChanged();
    update();
}

void WaveformItem::setOffsetMs(int value)
{
    if (value == m_offsetMs)
        return;
    m_offsetMs = value;
    Q_EMIT geometryChanged();
    update();
}

void WaveformItem::setMaxOffsetMs(int value)
{
    if (value == m_maxOffsetMs)
        return;
    // Only later drags read the maximum, so nothing is repainted.
    m_maxOffsetMs = value;
    Q_EMIT geometryChanged();
}

void WaveformItem::setVoice(bool voice)
{
    if (voice == m_voice)
        return;
    m_voice = voice;
    Q_EMIT geometryChanged();
    update();
}

void WaveformItem::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    Q_EMIT geometryChanged();
    update();
}

double WaveformItem::msPerPixel(int peaksPerSecond)
{
    // With 20 peaks per second one pixel is 1000 / 30, about 33.3 ms; a count of zero or less
    // falls back to 50 ms.
    return peaksPerSecond > 0 ? 1000.0 / (peaksPerSecond * pixelsPerPeak) : 50.0;
}

WaveformItem::VisibleRange WaveformItem::visibleRange(int peakCount, double offsetPixels, bool voice, double width)
{
    VisibleRange range;
    // startX is the offset in pixels, positive for the voice and negative for the music; with
    // startX -30, width 300 and 1.5 px per peak, first is 20 and end is ceil(330 / 1.5) = 220,
    // capped by the peak count, and first never passes end.
    range.startX = int(std::floor(voice ? offsetPixels : -offsetPixels));
    range.first = range.startX >= 0 ? 0 : int(std::floor(-range.startX / pixelsPerPeak));
    range.end = std::clamp(int(std::ceil((width - range.startX) / pixelsPerPeak)), 0, peakCount);
    range.first = std::min(range.first, range.end);
    return range;
}

int WaveformItem::draggedOffset(int offsetMs, double dx, int peaksPerSecond, bool voice, int maxOffsetMs)
{
    const int change = int(std::round(dx * msPerPixel(peaksPerSecond)));
    const int next = voice ? offsetMs + change : offsetMs - change;
    // The voice's offset grows with a rightward drag and the music's shrinks; at 20 peaks per
    // second 3 px is 100 ms. A negative maximum clamps to 0.
    return std::clamp(next, 0, std::max(0, maxOffsetMs));
}

void WaveformItem::dragStart()
{
    m_dragging = true;
    // The preview starts from the committed offset, and displayOffsetMs now reads it, hence
    // geometryChanged.
    m_dragOffset = m_offsetMs;
    m_startReported = false;
    Q_EMIT draggingChanged();
    Q_EMIT geometryChanged();
}

void WaveformItem::dragUpdate(double dx)
{
    // Zero movements are ignored and do not count as the drag's first movement.
    if (!m_dragging || dx == 0)
        return;
    if (!m_startReported) {
        m_startReported = true;
        Q_EMIT dragStarted();
    }
    // dx counts from the previous update, since m_dragOffset already carries every earlier step.
    const int next = draggedOffset(m_dragOffset, dx, m_peaksPerSecond, m_voice, m_maxOffsetMs);
    if (next == m_dragOffset)
        return;
    m_dragOffset = next;
    Q_EMIT geometryChanged();
    update();
}

void WaveformItem::dragUpdateByMs(double ms)
{
    // Converting to pixels lets draggedOffset's multiplication give back about ms; outside a drag
    // nothing happens.
    dragUpdate(ms / msPerPixel(m_peaksPerSecond));
}

void WaveformItem::dragEnd()
{
    if (!m_dragging)
        return;
    // m_offsetMs is not written here: once dragging is cleared the strip shows it again until
    // offsetEdited's receiver sets offsetMs.
    const int taken = m_dragOffset;
    m_dragging = false;
    Q_EMIT draggingChanged();
    Q_EMIT geometryChanged();
    update();
    if (taken != m_offsetMs)
        Q_EMIT offsetEdited(taken);
}

void WaveformItem::paint(QPainter *painter)
{
    if (m_peaks.isEmpty())
        return;
    const double h = height();
    const double offsetPixels = displayOffsetMs() / msPerPixel(m_peaksPerSecond);
    const VisibleRange range = visibleRange(int(m_peaks.size()), offsetPixels, m_voice, width());
    QPainterPath path;
    // A peak of 32768 spans the full height, half above and half below the middle.
    const double scale = h / 32768.0 / 2.0;
    for (int i = range.first; i < range.end; ++i) {
        const double x = i * pixelsPerPeak + range.startX + 0.5;
        // Peaks from the service are clamped to the scale.
        const double half = scale * std::clamp(m_peaks[i], 0, 32768);
        path.moveTo(x, h / 2 - half);
        path.lineTo(x, h / 2 + half);
    }
    QPen pen(m_color, 1.0);
    pen.setCapStyle(Qt::FlatCap);
    painter->setPen(pen);
    painter->drawPath(path);
}
