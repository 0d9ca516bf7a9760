#pragma once
// The two log file devices (see LogFileOutputBase.h for the file's name and
// the failure rules).
//
// The plain device writes UTF-8 text, one line per record ending in LF; a
// file it creates starts with the byte order mark EF BB BF, written when it
// opens the file (a file that never gets a record holds the mark). The encrypted
// device writes the "LOGZ" format (LogzFormat.h): the header, then each
// record's UTF-8 text with CR LF, scrambled. Both write a file that they
// created themselves and flush after every record, so a record has reached
// the operating system when Write returns.
//
// Lifetime: the process's log root is never destroyed, so its devices write
// to the very end of the process. Records still arrive during static
// destruction: every log node held by a static object (the early debug
// log's redirect into "UtilsDebugLog" among them) says "dtor" when it goes,
// and the order of static destruction across libraries is nobody's to
// choose. By then Qt's text codecs may be gone. So a device writes with
// nothing but what it owns: its UTF-8 bytes come from AppendUtf8 (no codec,
// no locale) and go to the file by plain system calls (the plain device) or
// an unbuffered QFile (the encrypted one), both owned by the device. A
// device therefore writes soundly for exactly as long as it exists.

#include "ZevLogV2/Output/LogFileOutputBase.h"

#include <string>

namespace ZevLogV2
{
    // The plain device. Raises Utils::TextFileWriter::Error ("Can't open file
    // <name>") when the file cannot be opened or its byte order mark cannot
    // be written, an empty name included.
    LogFileOutputRes CreateLogFileOutput(const std::wstring& path);

    // The encrypted device. Raises ESS::Exception "Can't open file <name>"
    // when the file cannot be opened, "Bad header size" when the header
    // cannot be written whole.
    LogFileOutputRes CreateLogEncFileOutput(const std::wstring& path);

    // The plain device with a new file in the system's temporary folder,
    // taken as a folder whatever its name ("/tmp/user.1000" must not name a
    // file "user.1000_pid<id>" beside it). Raises as CreateLogFileOutput,
    // also when the system has no temporary folder.
    LogFileOutputRes CreateTmpLogFileOutput();
}
