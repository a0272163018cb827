#pragma once

#include <QMetaType>

#include <optional>

// Value types that data-driven tests put into their tables, declared once for every test file.
Q_DECLARE_METATYPE(std::optional<int>)
