// Transliteration of Russian names into control and component names.
#pragma once

#include <string>

namespace Utextutils {
//! Lower-cased Latin form of a name: Cyrillic letters by the system's table (а a, е ye, ь tm,
//! я ya, ж zh, щ sch, ъ dropped, ...), Latin letters and digits lower-cased, "_" kept, every
//! other character "_".
std::string TransliterateText(const std::string& name);
//! `prefix` followed by the transliterated name (component names such as "cgLayerView...").
std::string TransliterateText(const std::string& prefix, const std::string& name);
}  // namespace Utextutils
