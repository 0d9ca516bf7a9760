/*
 * Turns a status into readable text, with ToString wrapping the name from StateName.
 */
#include "QtSharedMemTransp/QtSharedMemTransp.h"

#include "ESS/ErrorsSubsystem.h"
#include "Utils/WidenBytes.h"

namespace QtSharedMemTransp
{
    std::string Status::StateName(State state)
    {
        // Indexed by the enum's value, so the entries must keep the order of State.
        static const char* const names[] = {"Initial", "Connected", "Disconnected", "Error"};
        const int index = static_cast<int>(state);
        ESS_ASSERT(index >= 0 && index < 4);
        return names[index];
    }

    std::wstring Status::ToString() const
    {
        // Disconnected with the text "Disc timeout" gives: state 'Disconnected': Disc timeout.
        std::wstring res = L"state '" + Utils::WidenBytes(StateName(state)) + L"'";
        if (!text.empty())
        {
            res += L": " + text;
        }
        return res;
    }
}
