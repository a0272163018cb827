/*
 * Keeps the diagnostic log lines in a list model, newest at row 0. add stamps each message with
 * the time from the set clock, or else the wall clock, colours the stamped text once with the rule
 * given at construction, and puts it in front, dropping the last row when 100 are held. The two
 * static rules share one keyword matcher and differ only in how the cross mark is treated.
 */
#include "features/diagnostics/models/diag_log_model.h"

#include "shared/services/clock.h"

#include <QDateTime>

namespace {

const QColor kDiagLogRed(0xF4, 0x47, 0x47);
const QColor kDiagLogGreen(0x6A, 0x99, 0x55);
const QColor kDiagLogYellow(0xDC, 0xDC, 0xAA);
const QColor kDiagLogTeal(0x4E, 0xC9, 0xB0);

bool diagLogHasAny(const QString &line, std::initializer_list<const char16_t *> words)
{
    for (const char16_t *word : words) {
        if (line.contains(QStringView(word)))
            return true;
    }
    return false;
}

QColor diagLogColour(const QString &line, bool crossIsFailure)
{
    // Red wins over green, and green over yellow: a line holding both 失败 and 完成 is red. A line
    // with none of the words is teal.
    if (diagLogHasAny(line, {u"错误", u"失败", u"Error"}) || (crossIsFailure && line.contains(QStringView(u"❌"))))
        return kDiagLogRed;
    if (diagLogHasAny(line, {u"成功", u"完成", u"✅"}))
        return kDiagLogGreen;
    if (diagLogHasAny(line, {u"警告", u"⚠️"}))
        return kDiagLogYellow;
    return kDiagLogTeal;
}

} // namespace

DiagLogModel::DiagLogModel(ColorRule rule, QObject *parent) : QAbstractListModel(parent), m_rule(rule)
{
}

QVariant DiagLogModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_lines.size())
        return {};
    const Line &line = m_lines.at(index.row());
    switch (role) {
    case TextRole: return line.text;
    case ColorRole: return line.color;
    default: return {};
    }
}

QHash<int, QByteArray> DiagLogModel::roleNames() const
{
    return {{TextRole, "line"}, {ColorRole, "lineColor"}};
}

void DiagLogModel::add(const QString &message)
{
    // The time is turned into local time before formatting, so a clock that gives UTC still shows
    // local hours.
    QString text = QLatin1Char('[') + (m_clock ? m_clock->now() : QDateTime::currentDateTime()).toLocalTime().toString(QStringLiteral("HH:mm:ss"))
                   + QStringLiteral("] ") + message;
    // The rule sees the whole stamped text, timestamp included.
    const QColor colour = m_rule(text);
    // At the cap the oldest row goes first, so a view never holds more than 100.
    const bool full = m_lines.size() >= maxLines;
    if (full) {
        const int last = int(m_lines.size()) - 1;
        beginRemoveRows({}, last, last);
        m_lines.removeLast();
        endRemoveRows();
    }
    beginInsertRows({}, 0, 0);
    m_lines.prepend(Line{std::move(text), colour});
    endInsertRows();
    // At the cap one row left and one came in, so the count stays the same and no signal is sent.
    if (!full)
        Q_EMIT countChanged();
}

void DiagLogModel::clear()
{
    // An empty model is left alone, so no reset or count signal is sent.
    if (m_lines.isEmpty())
        return;
    beginResetModel();
    m_lines.clear();
    endResetModel();
    Q_EMIT countChanged();
}

QStringList DiagLogModel::texts() const
{
    QStringList out;
    out.reserve(m_lines.size());
    for (const Line &line : m_lines)
        out << line.text;
    return out;
}

QColor DiagLogModel::rcspColor(const QString &line)
{
    return diagLogColour(line, true);
}

QColor DiagLogModel::nativeColor(const QString &line)
{
    return diagLogColour(line, false);
}
