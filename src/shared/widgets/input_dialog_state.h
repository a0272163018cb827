#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

// The name field of the input dialog. Every edit passes two filters in this order: at most ten
// characters, then only name characters (CJK ideographs, ASCII letters and digits). The
// initial name is shown as given; the first edit filters the whole text.
class InputDialogState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString initialName READ initialName WRITE setInitialName NOTIFY initialNameChanged)
    Q_PROPERTY(QString text READ text NOTIFY textChanged)
    Q_PROPERTY(bool clearVisible READ clearVisible NOTIFY textChanged)
public:
    static constexpr int kMaxLength = 10;

    explicit InputDialogState(QObject *parent = nullptr);

    // What an edit from `oldText` to `newText` leaves in the field.
    static QString filterEdit(const QString &oldText, const QString &newText);

    QString initialName() const { return m_initialName; }
    // Sets the field to the name, unfiltered.
    void setInitialName(const QString &name);
    QString text() const { return m_text; }
    bool clearVisible() const { return !m_text.isEmpty(); }

    // An edit of the field; returns the text the field keeps.
    Q_INVOKABLE QString edit(const QString &proposed);
    Q_INVOKABLE void clear();
    // "确定": emits `accepted` with the trimmed name and answers true; a blank name does nothing.
    Q_INVOKABLE bool confirm();

    std::optional<QString> name() const;

Q_SIGNALS:
    void initialNameChanged();
    void textChanged();
    void accepted(const QString &name);

private:
    void setText(const QString &text);

    QString m_initialName;
    QString m_text;
};
