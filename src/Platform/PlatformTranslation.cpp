/*
 * Turns a source text into display text, through the installed hook or, failing that, by
 * converting the UTF-8 source and filling in the count. SetTranslation and Translate meet at one
 * function object guarded by one recursive mutex, so a hook may itself call Translate on the same
 * thread.
 */
#include "Platform/PlatformTranslation.h"

#include "Platform/PlatformMutex.h"
#include "Utils/StringUtils.h"

#include <boost/algorithm/string/replace.hpp>

#include <mutex>

namespace
{
    // Both live in function-local statics, so that a translation asked for
    // while other source files are still being initialised finds them built.
    Platform::MutexRecursive& TranslationMutex()
    {
        static Platform::MutexRecursive g_mutex;
        return g_mutex;
    }

    Platform::TranslationFn& TranslationHook()
    {
        static Platform::TranslationFn g_pTr;
        return g_pTr;
    }
}

namespace Platform
{
    void SetTranslation(const TranslationFn& fn)
    {
        std::lock_guard<Platform::MutexRecursive> lock(TranslationMutex());
        TranslationHook() = fn;
    }

    std::wstring Translate(const char* context, const char* sourceText, const char* disambiguation, int n)
    {
        std::lock_guard<Platform::MutexRecursive> lock(TranslationMutex());

        // A reference, not a copy: the lock must last until the hook returns, or another thread
        // could replace the function object while it runs.
        const TranslationFn& hook = TranslationHook();
        if (hook)
        {
            return hook(context, sourceText, disambiguation, n);
        }

        std::wstring text = Utils::Utf8ToWstring(sourceText ? sourceText : "");
        if (n == -1)
        {
            return text;
        }
        const std::wstring number = std::to_wstring(n);
        // "%Ln" does not contain "%n", so this pass leaves it whole for the next one.
        boost::algorithm::replace_all(text, L"%n", number);
        boost::algorithm::replace_all(text, L"%Ln", number);
        return text;
    }

    std::wstring tr(const char* sourceText, const char* disambiguation, int n)
    {
        return Translate("Platform", sourceText, disambiguation, n);
    }
}
