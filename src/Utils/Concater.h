#pragma once
// Utils::Concater: joins texts in the order added, with a separator between
// them ("," without a space unless another is given). Utils::ConcatenateElements
// joins the texts of a container's elements with it.
//
// A plain value owned by its user; one thread at a time.

#include "ESS/ErrorsSubsystem.h"

#include <functional>
#include <string>

namespace Utils
{
    class Concater
    {
    public:
        explicit Concater(std::string separator = ",") : m_separator(std::move(separator)) {}

        void Add(const std::string& text)
        {
            if (m_any) m_result += m_separator;
            m_result += text;
            m_any = true;
        }

        // The texts joined; empty when none was added.
        const std::string& Result() const { return m_result; }

    private:
        std::string m_separator;
        std::string m_result;
        bool m_any = false;
    };

    // The text of each element (extractFn) in order, joined by Concater's
    // default separator; empty for an empty container. An empty extractFn is
    // fatal.
    template<class TContainer>
    std::string ConcatenateElements(
        const TContainer& elements,
        const std::function<std::string(const typename TContainer::value_type&)>& extractFn)
    {
        ESS_ASSERT(extractFn);
        Concater concater;
        for (const auto& element : elements) concater.Add(extractFn(element));
        return concater.Result();
    }
}
