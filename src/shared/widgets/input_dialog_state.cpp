#include "shared/widgets/input_dialog_state.h"

#include "utils/reg_utils.h"

#include <QTextBoundaryFinder>

namespace {
// Characters as the user sees them (a pair of surrogates or a base with its marks is one).
QList<qsizetype> graphemeEnds(const QString &text)
{
    QList<qsizetype> ends;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    while (finder.toNextBoundary() > 0)
        ends.append(finder.position());
    return ends;
}

QString limitLength(const QString &oldText, const QString &newText, int max)
{
    const QList<qsizetype> ends = graphemeEnds(newText);
    if (ends.size() <= max)
        return newText;
    // Typing at the limit changes nothing; a longer paste keeps its first characters.
    if (graphemeEnds(oldText).size() == max)
        return oldText;
    return newText.left(ends.at(max - 1));
}

// Collects the matches rather than removing RegUtils::notName(): on text that is not valid UTF-16
// (a lone surrogate) neither pattern matches, so this keeps nothing where the removal would keep
// everything, unfiltered.
QString keepNameCharacters(const QString &text)
{
    QString kept;
    QRegularExpressionMatchIterator it = RegUtils::name().globalMatch(text);
    while (it.hasNext())
        kept += it.next().captured();
    return kept;
}
} // namespace

InputDialogState::InputDialogState(QObject *parent)
    : QObject(parent)
{
}

QString InputDialogState::filterEdit(const QString &oldText, const QString &newText)
{
    return keepNameCharacters(limitLength(oldText, newText, kMaxLength));
}

void InputDialogState::setInitialName(const QString &name)
{
    if (name == m_initialName && name == m_text)
        return;
    m_initialName = name;
    Q_EMIT initialNameChanged();
    setText(name);
}

QString InputDialogState::edit(const QString &proposed)
{
    setText(filterEdit(m_text, proposed));
    return m_text;
}

void InputDialogState::clear()
{
    setText({});
}

bool InputDialogState::confirm()
{
    const std::optional<QString> accepted = name();
    if (!accepted)
        return false;
    Q_EMIT this->accepted(*accepted);
    return true;
}

std::optional<QString> InputDialogState::name() const
{
    const QString trimmed = m_text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

void InputDialogState::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    Q_EMIT textChanged();
}
