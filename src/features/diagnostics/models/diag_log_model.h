#pragma once

#include <QAbstractListModel>
#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

class Clock;

// The on-screen log of the diagnostic pages: "[HH:mm:ss] message" lines, newest first, at most
// 100. Each line is formed and coloured once when it comes in; adding one inserts row 0 and
// drops the oldest row past the cap, so a view never rebuilds what it shows.
class DiagLogModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by a diagnostic page state")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role { TextRole = Qt::UserRole + 1, ColorRole };
    using ColorRule = QColor (*)(const QString &line);

    static constexpr int maxLines = 100;

    explicit DiagLogModel(ColorRule rule, QObject *parent = nullptr);
    // The times come from this clock (the wall clock until one is set).
    void setClock(Clock *clock) { m_clock = clock; }

    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_lines.size()); }
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_lines.size()); }
    void add(const QString &message);
    Q_INVOKABLE void clear();
    // The texts, newest first.
    QStringList texts() const;
    QString text(int row) const { return m_lines.at(row).text; }
    QColor color(int row) const { return m_lines.at(row).color; }

    // The RCSP page counts "❌" as a failure; the native page's rule does not.
    static QColor rcspColor(const QString &line);
    static QColor nativeColor(const QString &line);

Q_SIGNALS:
    void countChanged();

private:
    struct Line {
        QString text;
        QColor color;
    };
    Clock *m_clock = nullptr;
    ColorRule m_rule;
    QList<Line> m_lines;
};
