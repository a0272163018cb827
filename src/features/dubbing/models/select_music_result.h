#pragma once

#include <QString>

// The music picker's answer: both empty when the user removes the music.
struct SelectMusicResult {
    QString name;
    QString audioUrl;

    friend bool operator==(const SelectMusicResult &, const SelectMusicResult &) = default;
};
