#pragma once
// Utils::ArgStringList: a program's command-line arguments as narrow texts
// (the process locale's encoding), in command-line order. Users take the
// double-ended queue's operations as they are.
//
// It is also a small wire format: Serialize() writes the list as one JSON
// object {"arg0": ..., "arg1": ...} in UTF-8, and the byte-array constructor
// reads it back, so an argument list can travel in a byte buffer.
//
// A plain value without a lock; one thread at a time.

#include <deque>
#include <string>
#include <vector>

namespace Utils
{
    class ByteArray;

    class ArgStringList : public std::deque<std::string>
    {
    public:
        ArgStringList() = default;

        // Every argument, the program path included. Only on macOS would the
        // arguments that the system adds by itself be dropped
        // (FilterSpecialArg); this build keeps them all.
        ArgStringList(int argc, char** argv);

        // Reads the serialised form. An empty buffer gives an empty list;
        // reading stops at the first missing "argN" member, and members of
        // other names are ignored. Text that is not JSON, or an argument
        // member that holds an object, an array or null, raises the JSON
        // layer's error; a number or a boolean reads back as its text.
        explicit ArgStringList(const ByteArray& serialized);

        // The UTF-8 text of the JSON object with one member "arg<i>" per
        // argument, in the writer's pretty layout with one-line arrays.
        ByteArray Serialize() const;

        // True for the arguments that macOS adds by itself: those starting
        // with "-psn_" or "-qmljsdebugger", letter case ignored.
        static bool FilterSpecialArg(const std::string& arg);

        // The arguments decoded with the locale's codec.
        std::vector<std::wstring> ToLocale() const;
    };
}
