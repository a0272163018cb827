#pragma once

#include <QColor>
#include <QList>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

// One waveform strip: draws only the visible peaks (1.5 px each, moved by the offset) as one path,
// and turns horizontal drags into a new offset. The voice moves right by its delay; the music
// moves left by the part skipped.
class WaveformItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList peaks READ peaksList WRITE setPeaksList NOTIFY peaksChanged)
    Q_PROPERTY(int peaksPerSecond READ peaksPerSecond WRITE setPeaksPerSecond NOTIFY geometryChanged)
    Q_PROPERTY(int offsetMs READ offsetMs WRITE setOffsetMs NOTIFY geometryChanged)
    Q_PROPERTY(int maxOffsetMs READ maxOffsetMs WRITE setMaxOffsetMs NOTIFY geometryChanged)
    Q_PROPERTY(bool voice READ isVoice WRITE setVoice NOTIFY geometryChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY geometryChanged)
    Q_PROPERTY(bool dragging READ isDragging NOTIFY draggingChanged)
    Q_PROPERTY(int displayOffsetMs READ displayOffsetMs NOTIFY geometryChanged)
public:
    static constexpr double pixelsPerPeak = 1.5;

    explicit WaveformItem(QQuickItem *parent = nullptr);

    QVariantList peaksList() const;
    void setPeaksList(const QVariantList &peaks);
    void setPeaks(QList<int> peaks);
    int peaksPerSecond() const { return m_peaksPerSecond; }
    void setPeaksPerSecond(int value);
    int offsetMs() const { return m_offsetMs; }
    void setOffsetMs(int value);
    int maxOffsetMs() const { return m_maxOffsetMs; }
    void setMaxOffsetMs(int value);
    bool isVoice() const { return m_voice; }
    void setVoice(bool voice);
    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    bool isDragging() const { return m_dragging; }
    int displayOffsetMs() const { return m_dragging ? m_dragOffset : m_offsetMs; }

    Q_INVOKABLE void dragStart();
    Q_INVOKABLE void dragUpdate(double dx);
    // A movement of as many pixels as `ms` milliseconds take on this strip (a key's step).
    Q_INVOKABLE void dragUpdateByMs(double ms);
    Q_INVOKABLE void dragEnd();

    void paint(QPainter *painter) override;

    // How many milliseconds one pixel stands for.
    static double msPerPixel(int peaksPerSecond);
    // Where the first peak is drawn and which peaks [first, end) fall inside `width`.
    struct VisibleRange {
        int startX = 0;
        int first = 0;
        int end = 0;
    };
    static VisibleRange visibleRange(int peakCount, double offsetPixels, bool voice, double width);
    // The offset after a movement of `dx` pixels, clamped to [0, max].
    static int draggedOffset(int offsetMs, double dx, int peaksPerSecond, bool voice, int maxOffsetMs);

Q_SIGNALS:
    void peaksChanged();
    void geometryChanged();
    void draggingChanged();
    // Once per drag, at its first movement.
    void dragStarted();
    // At the end of a drag that changed the offset.
    void offsetEdited(int offsetMs);

private:
    QList<int> m_peaks;
    int m_peaksPerSecond = 0;
    int m_offsetMs = 0;
    int m_maxOffsetMs = 0;
    bool m_voice = true;
    QColor m_color = QColor(0xFF59CE9A);
    bool m_dragging = false;
    int m_dragOffset = 0;
    bool m_startReported = false;
};
