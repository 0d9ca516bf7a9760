#pragma once
// ZevLogV2::LogFileOutputBase: what the plain and the encrypted log file
// devices share. It chooses the file's name when it is built, and stops the
// device for good at the first failed write, telling the user why once
// ("Logging will be stopped.": "There is not enough disk space." or "Cannot
// write to log."). The file stays open, nothing later is written and
// nothing is retried.
//
// The name: a path whose last element has a dot (not "." or "..") names a
// file, written as that name followed by "_pid<process id>" in the path's
// folder; any other path is a folder, in which the device makes
// "log_yyMMdd_hhmmss_pid<process id>.log". A relative folder lies below the
// executable's folder. Missing folders are created. The file is created by
// the device itself, never opened through a link nor reused: while a name is
// taken (by a file, a folder or a link someone planted in a shared folder),
// the next one is tried, "(1)", "(2)", ... added to a given name and put
// before ".log" in a made one (Utils::OpenNewFile). When no file can be
// made, the device is disabled at once and its factory fails.
//
// A write that would carry the file past the process's file-size limit
// (RLIMIT_FSIZE, read when the device is built) fails like a write to a full
// disk: left to the system, it would raise SIGXFSZ, which ends the process.
//
// Devices are made by CreateLogFileOutput / CreateLogEncFileOutput and owned
// by the log root's directions; the root calls Write under its lock, so a
// device needs no lock of its own.

#include "ZevLogV2/ZevLogDirectionIntfV2.h"

#include <QRegExp>
#include <QString>

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <string>

namespace ZevLogV2
{
    class LogFileOutputBase : public IOutputDevice
    {
    public:
        // Tells the user why file logging stopped; Platform::ShowMessageBox
        // unless a test has set another.
        using FailureNotice = void (*)(const std::string& title, const std::string& text);

        explicit LogFileOutputBase(const std::wstring& path);
        ~LogFileOutputBase() override;

        LogFileOutputBase(const LogFileOutputBase&) = delete;
        LogFileOutputBase& operator=(const LogFileOutputBase&) = delete;

        // WriteImpl while enabled; its first failure disables the device.
        void Write(const std::wstring& text) final;

        // The file's name ("" when none could be made).
        std::wstring Info() const override;

        // The file's name as a file-system path text; empty when none.
        std::string FileName() const;

        // Fewer than 1024 KiB free in the file's folder (in the generic data
        // folder while there is no name); false when that cannot be read.
        bool LowDiskSpace() const;

        // Replaces the process-wide notice; returns the one it replaces.
        static FailureNotice SetFailureNotice(FailureNotice notice);

        // The whole file names (not paths) that a device made for path may
        // have, whatever the process id, the time and the number: what a
        // cleaning of the device's folder may take as this system's own.
        static QRegExp NamePattern(const std::wstring& path);

    protected:
        const QString& QFileName() const { return m_fileName; }
        // The new file, open for writing; -1 when none could be made. The base
        // closes it when the device goes.
        int Descriptor() const { return m_fd; }

        // Whether the process has a file-size limit, so that a device must
        // count what it adds (ReserveFileBytes); read when the device is built.
        bool HasFileSizeLimit() const { return m_sizeLimit != 0; }

        // Counts bytes about to be added to the file; false, counting
        // nothing, when they would carry it past the file-size limit.
        bool ReserveFileBytes(std::uint64_t bytes);

    private:
        virtual bool WriteImpl(const std::wstring& text) = 0;

        // Creates the file for folder and (when not empty) fileName, keeping
        // its descriptor, and returns its absolute path; empty when the
        // folder cannot be had or takes no new file.
        QString MakeFileName(const std::wstring& folder, const QString& fileName);

        void Disable();

        QString m_fileName;
        int m_fd = -1;
        bool m_enabled = true;
        // The file-size limit in bytes; 0 for none.
        std::uint64_t m_sizeLimit = 0;
        std::uint64_t m_fileBytes = 0;
    };

    // What a factory gives: the device and its file's name (FileName()).
    struct LogFileOutputRes
    {
        boost::shared_ptr<IOutputDevice> m_device;
        std::string m_fileName;
    };
}
