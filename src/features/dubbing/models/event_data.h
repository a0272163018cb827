#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonObject>
#include <QJsonValue>
#include <QLatin1StringView>
#include <QVarLengthArray>

#include <memory>
#include <optional>

// The data object of one stream event. Reading checks the whole text against the JSON grammar
// once and records where each value lies (one node per value, in document order); strings and
// numbers are turned into Qt values only when somebody asks for them. A progress event thus costs
// one pass over its text instead of a QJsonObject that nobody may read. Copies share the text.
class EventData {
public:
    // None unless `utf8` (UTF-8 text) is exactly one JSON object, with white space around it.
    static std::optional<EventData> parseObject(QByteArrayView utf8);

    // The object in Qt's form. A key given twice keeps its last value.
    QJsonObject toObject() const;
    // One member of the object (its last one when the key is given twice); undefined when absent.
    QJsonValue value(QLatin1StringView key) const;
    // The text as it was read.
    const QByteArray &text() const { return m_tape->text; }

    friend bool operator==(const EventData &a, const EventData &b) { return a.toObject() == b.toObject(); }

    // One value of the text. Containers count the nodes of their members, so a reader can step
    // over a whole member at once; object members are a key node followed by a value node.
    struct Node {
        enum Kind : quint8 { Object, Array, String, Integer, Double, True, False, Null };
        // Strings: the first byte after the opening quote; numbers: the first character.
        quint32 at;
        // Strings and numbers: bytes of the text; containers: nodes inside.
        quint32 length : 28;
        quint32 kind : 3;
        quint32 escaped : 1; // a string with backslash escapes
    };
    // Longer texts are no event data for this reader.
    static constexpr qsizetype maxTextSize = (qsizetype(1) << 28) - 1;

private:
    struct Tape {
        QByteArray text;
        QVarLengthArray<Node, 8> nodes;
    };
    explicit EventData(std::shared_ptr<const Tape> tape) : m_tape(std::move(tape)) {}

    QJsonValue valueAt(qsizetype index) const;
    QString stringAt(qsizetype index) const;

    std::shared_ptr<const Tape> m_tape;
};
