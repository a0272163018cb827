#pragma once

#include <QString>
#include <QTime>

#include <exception>
#include <functional>

// The application logger. Components begin their messages with their name in brackets,
// "[TokenRefresh] ...". Only warnings and above are printed; debug and info lines stop at the
// filter before anything is formatted.
//
// Lines go to a sink (stderr by default); tests swap the sink to assert lines. A second,
// unfiltered "console" sink serves the few components that print their own lines
// (music player, login launcher, device link) so tests can silence them too.
enum class LogLevel { Trace, Debug, Info, Warning, Error, Fatal };

class AppLogger {
public:
    using Sink = std::function<void(const QString &line)>;
    using TimeSource = std::function<QTime()>;

    void d(const QString &message) { write(LogLevel::Debug, message, nullptr); }
    void i(const QString &message) { write(LogLevel::Info, message, nullptr); }
    void w(const QString &message) { write(LogLevel::Warning, message, nullptr); }
    void e(const QString &message) { write(LogLevel::Error, message, nullptr); }
    void e(const QString &message, const QString &error) { write(LogLevel::Error, message, &error); }

    // Prints "<tag>: <message>" unfiltered (the device link's and a few pages' own lines).
    void console(const QString &tag, const QString &message);

    // Formats one event as the printer does; exposed for tests of the line format.
    static QStringList format(LogLevel level, const QString &message, const QString *error, const QTime &time);
    static QString levelTag(LogLevel level);

    // Replaces the sinks (nullptr restores stderr) and the time source (nullptr restores the wall clock).
    void setSink(Sink sink);
    void setConsoleSink(Sink sink);
    void setTimeSource(TimeSource source);

private:
    void write(LogLevel level, const QString &message, const QString *error);

    void reportOutputFailure(const std::exception_ptr &error);

    Sink m_sink;
    Sink m_consoleSink;
    TimeSource m_time;
};

// The one logger of the process, as `log` is elsewhere; named `appLog` so it does not
// collide with the C library's log().
AppLogger &appLog();

// The text of a caught exception for a log line: what() of a std::exception, else "unknown error".
QString exceptionText(const std::exception_ptr &error);
