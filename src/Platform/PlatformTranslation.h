#pragma once
// The translation hook for user-visible texts of the platform layer and the
// application framework. Without an installed hook a text comes back as its
// UTF-8 source with "%n" and "%Ln" replaced by the count.
//
// Any thread: the hook is installed and called under one process-wide
// recursive mutex, held while the hook runs.

#include <boost/function.hpp>

#include <string>

namespace Platform
{
    typedef boost::function<std::wstring (const char* context, const char* sourceText,
                                          const char* disambiguation, int n)> TranslationFn;

    // Replaces the hook; an empty function removes it.
    void SetTranslation(const TranslationFn& fn);

    // The hook's translation; without a hook the source text (UTF-8) with
    // every "%n", then every "%Ln", replaced by n in decimal unless n is -1.
    std::wstring Translate(const char* context, const char* sourceText, const char* disambiguation, int n);

    // Translate in the context "Platform".
    std::wstring tr(const char* sourceText, const char* disambiguation = nullptr, int n = -1);
}
