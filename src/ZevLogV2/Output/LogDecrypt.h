#pragma once
// The reader of encrypted log files ("LOGZ", see LogzFormat.h) and the two
// tools that turn such files back into text: LogDecr for one file and
// LogDecrPath for every ".log" file of one folder. The tools are the bodies
// of the named entries "LogDecr" and "LogDecrPath"; they write their
// messages to the standard output.
//
// Free functions without shared state; each runs on its caller's thread.

#include "Utils/ArgStringList.h"

#include <boost/filesystem/path.hpp>

#include <string>

namespace ZevLogV2
{
    // Decrypts input into output: a UTF-8 byte order mark, then the text
    // lines, each ending in CR LF. Returns an empty text on success, else
    // the first failure: "Can't open input file", "Bad size" (under 8 bytes),
    // "Bad header", "Bad version", "Can't open output file", "Can't write BOM
    // to output file" or "Error write block". The output is created only
    // after the header has been accepted. A read error ends the text like
    // the end of the input.
    std::string DecryptLogFile(const boost::filesystem::path& input, const boost::filesystem::path& output);

    // The output path of a decrypted file: beside the input, its stem
    // followed by "_dc.log" (logs/a.log gives logs/a_dc.log).
    boost::filesystem::path DecryptedLogPath(const boost::filesystem::path& input);

    // One argument, the encrypted file (in the locale's encoding). Prints
    // "File saved as <output>" or "Error: <failure>" and returns 0; with any
    // other number of arguments prints the usage line and returns -1.
    int LogDecr(const Utils::ArgStringList& args);

    // One argument, a folder. Decrypts its ".log" files (not recursive; the
    // listing is taken first, and "_dc.log" files, the tool's own output,
    // are left alone), printing "File <name> saved as <output>" for each,
    // and stops at the first failure with "Error: <failure>"; returns 0.
    // Returns -1 after the usage line for any other number of arguments, and
    // after "Error: <reason>" when the folder cannot be listed.
    int LogDecrPath(const Utils::ArgStringList& args);
}
