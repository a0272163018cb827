#pragma once

#include <QString>
#include <QUrl>

#include <optional>

// An http or https address with a host, parsed strictly: a text with spaces or stray characters
// is refused rather than "repaired" into some other address. Invalid for anything else.
QUrl parseWebUrl(const QString &text);

// True for an http or https address with a host. Everything else (other schemes, relative
// paths, text that does not parse) must never reach the system: a file: or javascript:
// address from the service would otherwise run or open local things.
bool isValidWebUrl(const QString &text);

// The link as it is when `isValidWebUrl` accepts it, else the empty text: what a service link
// may give a picture or a player.
QString webUrlOrEmpty(const QString &text);
QString webUrlOrEmpty(const std::optional<QString> &text);
