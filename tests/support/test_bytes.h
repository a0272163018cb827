#pragma once

#include <QByteArray>

// Bytes written as hex text in a test ("fe dc" or "fedc").
inline QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// JSON text written with single quotes, which need no escaping in C++ source.
inline QByteArray q(const char *text)
{
    return QByteArray(text).replace('\'', '"');
}
